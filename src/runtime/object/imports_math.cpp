// The Math entries: doubles in and out as their bits, through the shared math routines; results in
// the tag range become the canonical NaN.

#include "runtime/object/imports.h"
#include "runtime/object/imports_common.h"
#include "runtime/object/math_core.h"
#include "runtime/object/math_random.h"

namespace orv::object::imports {
namespace {

// Arguments are double bits; an int Value is taken exactly and any other word is NaN.
double arg(Word w) { return abi::is_number(w) ? abi::number_of(w) : abi::as_double(abi::kCanonicalNaN); }

}  // namespace

extern "C" {

Word rt_sin(Word x) { return abi::box_number(math_sin(arg(x))); }
Word rt_cos(Word x) { return abi::box_number(math_cos(arg(x))); }
Word rt_tan(Word x) { return abi::box_number(math_tan(arg(x))); }
Word rt_asin(Word x) { return abi::box_number(math_asin(arg(x))); }
Word rt_acos(Word x) { return abi::box_number(math_acos(arg(x))); }
Word rt_atan(Word x) { return abi::box_number(math_atan(arg(x))); }
Word rt_atan2(Word y, Word x) { return abi::box_number(math_atan2(arg(y), arg(x))); }
Word rt_pow(Word x, Word y) { return abi::box_number(math_pow(arg(x), arg(y))); }
Word rt_exp(Word x) { return abi::box_number(math_exp(arg(x))); }
Word rt_log(Word x) { return abi::box_number(math_log(arg(x))); }
Word rt_random() { return abi::box_number(random_next()); }

}  // extern "C"

}  // namespace orv::object::imports
