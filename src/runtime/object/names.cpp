/*
 * Builds the table of common atoms in a static initializer, so the first call does all the
 * interning, concurrent first calls wait for it, and later calls return the same table.
 */
#include "runtime/object/names.h"

#include "runtime/memory/global_alloc.h"
#include "runtime/object/strings.h"

namespace orv::object {

const CommonNames& names() {
  static const CommonNames* const table = [] {
    // Stays in force for the whole initializer, covering the interned strings as well as the
    // table.
    const memory::RegionScopePause pause;
    // The parentheses zero the struct, so a member given no line below stays null.
    auto* n = new CommonNames();
    n->empty = empty_string();
    n->length = intern_str("length");
    n->prototype = intern_str("prototype");
    n->constructor = intern_str("constructor");
    n->to_string = intern_str("toString");
    n->value_of = intern_str("valueOf");
    n->message = intern_str("message");
    n->error_id = intern_str("errorID");
    n->name = intern_str("name");
    n->true_text = intern_str("true");
    n->false_text = intern_str("false");
    n->null_text = intern_str("null");
    n->undefined_text = intern_str("undefined");
    n->nan_text = intern_str("NaN");
    n->infinity_text = intern_str("Infinity");
    n->object_object = intern_str("[object Object]");
    n->number = intern_str("number");
    n->boolean = intern_str("boolean");
    n->string = intern_str("string");
    n->object = intern_str("object");
    n->function = intern_str("function");
    for (int d = 0; d < 10; ++d) {
      // The second element ends the C string: d = 7 gives "7".
      const char text[2] = {static_cast<char>('0' + d), 0};
      n->digits[d] = intern_str(text);
    }
    return n;
  }();
  return *table;
}

}  // namespace orv::object
