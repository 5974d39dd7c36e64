#pragma once
// Complex single-precision fast Fourier transforms of any power-of-two size
// up to 2^23, unnormalised in both directions (kissfft underneath).
//
//   analysis::Fft fft(1024, false);            // plan once
//   fft.run(in.data(), out.data());            // reuse for every frame
//
// A plan is not shared between threads; each analysis makes its own.
#include <complex>
#include <cstddef>
#include <vector>

namespace kavra::analysis {

// Coarse multicam envelopes of very long recordings need more than 2^20 points.
inline constexpr size_t kMaxFftSize = size_t{1} << 23;

class Fft {
 public:
  // n: a power of two from 1 to kMaxFftSize (throws std::invalid_argument otherwise).
  Fft(size_t n, bool inverse);
  ~Fft();
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;
  size_t size() const { return n_; }
  // in and out each hold size() values; they may be the same buffer.
  void run(const std::complex<float>* in, std::complex<float>* out);

 private:
  size_t n_;
  void* cfg_ = nullptr;
  std::vector<std::complex<float>> scratch_;
};

// The smallest power of two at least n (1 for n below 2).
size_t next_power_of_two(size_t n);

}  // namespace kavra::analysis
