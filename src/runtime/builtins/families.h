#pragma once

// The install function of every builtins file, in the order install_builtins calls them. Each
// runs right after its class has been made and its members bound to the "not implemented"
// native, and replaces what it implements. A family that lands replaces the marker comment
// "// install_<family>(in);" at its step in installer.cpp by the call.

#include "runtime/builtins/installer.h"

namespace orv::builtins {

void install_object(Installer& in);     // object.cpp: Object's call hook and members (Class copies them after)
void install_function(Installer& in);   // function.cpp: Function's members
void install_globals(Installer& in);    // globals.cpp: the global functions, rebound over their placeholders
void install_errors(Installer& in);     // errors.cpp: the ten Error classes
void install_number(Installer& in);     // number.cpp: Number, int, uint: call hooks and install_number_methods
void install_boolean(Installer& in);    // number.cpp: Boolean
void install_string(Installer& in);     // string.cpp
void install_array(Installer& in);      // array.cpp, sort.cpp: Array's members
void install_vector(Installer& in);     // vector.cpp: the generic Vector's members, before its specialisations
void install_math(Installer& in);       // math.cpp
void install_byte_array(Installer& in); // bytearray.cpp
void install_json(Installer& in);       // json.cpp

// The six number methods on Number, int or uint (number.cpp).
void install_number_methods(Installer& in, AsClass* cls);

// The flash.* installer, last. A no-op default is linked until the flash installer defines it.
void install_flash_classes();

}  // namespace orv::builtins
