// Transitions and their recipes.
#include "export/decode.hpp"
#include "export/request.hpp"

namespace kavra::exporting {

using namespace decode;

namespace {

// Reads the value as text first, then compares it with the four named kinds. An unknown name is
// not an error.
Result<TransitionKind> read_kind(const Json& v) {
  auto name = text(v);
  // A value that text refuses fails the whole read, and its error is passed on unchanged.
  if (!name) return std::unexpected(name.error());
  // Exact, case-sensitive names; every other text is drawn from its recipe.
  if (*name == "fade") return TransitionKind::Fade;
  if (*name == "dissolve") return TransitionKind::Dissolve;
  if (*name == "slide") return TransitionKind::Slide;
  if (*name == "zoom") return TransitionKind::Zoom;
  // A misspelt or differently cased name also ends here: "Slide" gives Other, not Slide.
  return TransitionKind::Other;
}

// All four members are optional, so an empty object is an acceptable move.
Result<Move> read_move(const Json& v) {
  static const Fields<Move> fields = {opt("x", &Move::x, number), opt("y", &Move::y, number),
                                      opt("s", &Move::s, number), opt("r", &Move::r, number)};
  return record<Move>(v, "struct Move", fields);
}
Result<RecipeMask> read_recipe_mask(const Json& v) {
  static const Fields<RecipeMask> fields = {req("shape", &RecipeMask::shape, text),
                                            req("feather", &RecipeMask::feather, number)};
  return record<RecipeMask>(v, "struct Mask", fields);
}
Result<Dip> read_dip(const Json& v) {
  static const Fields<Dip> fields = {req("color", &Dip::color, text), opt("gamma", &Dip::gamma, number)};
  return record<Dip>(v, "struct Dip", fields);
}
Result<Blur> read_blur(const Json& v) {
  static const Fields<Blur> fields = {req("amount", &Blur::amount, number), req("dir", &Blur::dir, text)};
  return record<Blur>(v, "struct Blur", fields);
}
Result<Rgb> read_rgb(const Json& v) {
  static const Fields<Rgb> fields = {req("amount", &Rgb::amount, number), opt("jitter", &Rgb::jitter, boolean)};
  return record<Rgb>(v, "struct Rgb", fields);
}
// Only mix is required. Each effect part is optional on its own, and its reader applies its own
// required keys once the part is present: a blur, for example, must then give both amount and dir.
Result<Recipe> read_recipe(const Json& v) {
  static const Fields<Recipe> fields = {
      req("mix", &Recipe::mix, text),
      opt("a", &Recipe::a, nullable(read_move)),
      opt("b", &Recipe::b, nullable(read_move)),
      opt("mask", &Recipe::mask, nullable(read_recipe_mask)),
      opt("dip", &Recipe::dip, nullable(read_dip)),
      opt("blur", &Recipe::blur, nullable(read_blur)),
      opt("rgb", &Recipe::rgb, nullable(read_rgb)),
  };
  return record<Recipe>(v, "struct Recipe", fields);
}
// Kind and recipe are read independently of each other: this reader doesn't compare them, so a
// kind of Other doesn't make a recipe compulsory here.
Result<Transition> read_transition_object(const Json& v) {
  static const Fields<Transition> fields = {
      req("kind", &Transition::kind, read_kind),
      req("duration", &Transition::duration, number),
      opt("ease", &Transition::ease, nullable(text)),
      opt("recipe", &Transition::recipe, nullable(read_recipe)),
  };
  return record<Transition>(v, "struct Transition", fields);
}

}  // namespace

// The outer nullable lets a clip boundary carry no transition at all.
Result<std::optional<Transition>> read_transition(const Json& v) { return nullable(read_transition_object)(v); }

}  // namespace kavra::exporting
