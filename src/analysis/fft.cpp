/*
 * Allocates a kissfft plan for one size and direction, runs it on request and frees it with the
 * object.
 */
#include "analysis/fft.hpp"

#include <kiss_fft.h>

#include <algorithm>
#include <stdexcept>

namespace kavra::analysis {

// run casts between the two types without converting, so their sizes must match.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>), "kissfft works on float pairs");

Fft::Fft(size_t n, bool inverse) : n_(n) {
  // Clearing the lowest set bit leaves 0 only for powers of two: 8 & 7 is 0, 6 & 5 is 4.
  if (n == 0 || n > kMaxFftSize || (n & (n - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
  cfg_ = kiss_fft_alloc(static_cast<int>(n), inverse ? 1 : 0, nullptr, nullptr);
  if (!cfg_) throw std::bad_alloc();
}

Fft::~Fft() { kiss_fft_free(cfg_); }

void Fft::run(const std::complex<float>* in, std::complex<float>* out) {
  // kissfft wants distinct buffers for the general case; copy when asked to work in place.
  if (in == out) {
    scratch_.assign(in, in + n_);
    in = scratch_.data();
  }
  kiss_fft(static_cast<kiss_fft_cfg>(cfg_), reinterpret_cast<const kiss_fft_cpx*>(in),
           reinterpret_cast<kiss_fft_cpx*>(out));
}

size_t next_power_of_two(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace kavra::analysis
