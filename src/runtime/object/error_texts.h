/*
 * Holds the runtime's error messages as a compile-time table indexed by ErrorText. An id selects
 * an entry, which gives the Error class to raise and a pattern, and format_error fills the
 * pattern's placeholders from left to right. The enum and the table must list the same ids in the
 * same order, and a static_assert stops the build when an entry sits at the wrong position. The
 * number in a message is plain text in its pattern and plays no part in the lookup.
 */
#pragma once

// Every message of an ActionScript error the runtime raises, each written once, with the class
// it is raised as. "{}" marks where a value goes, in order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/object/error_kind.h"

namespace orv::object {

// The value of each enumerator is its index in kErrorTexts, so a new one goes to the same position
// in both lists. Several ids may share an error number, because the id and not the number picks
// the wording.
enum class ErrorText : std::uint8_t {
  // Takes the class name; construct_class passes the qualified name of an abstract class.
  kCannotInstantiate,     // 1001
  kAbstractMethod,        // 1001
  // Takes the receiver's type, then the property. Calling a missing foo on a number gives "Error
  // #1006: number.foo is not a function."
  kNotAFunction,          // 1006
  // For a callee with no property name at hand. call_value passes the value's text, so calling 5
  // gives "Error #1006: value is not a function (5)."
  kValueNotAFunction,     // 1006
  kNotAConstructor,       // 1007
  // Takes the name that was accessed; kNullReference is the same sentence for places that have no
  // name to give.
  kNullAccess,            // 1009, with the name
  kNullReference,         // 1009
  // Undefined has its own number and wording, apart from the two null messages.
  kUndefinedAccess,       // 1010
  // Takes the value's text, then the class name, in the order coerce_to_class passes them.
  kCoercionFailed,        // 1034
  // Raised as ReferenceError, not TypeError, like the read-only and write-only messages below.
  kAssignToMethod,        // 1037
  kRightSideNotClass,     // 1041
  // Takes the property first and the object it was to be created on second.
  kCannotCreateProperty,  // 1056
  // Shares 1065 with kSlotOutOfRange; this one takes the variable's name, the slot message takes
  // nothing.
  kVariableNotDefined,    // 1065
  kSlotOutOfRange,        // 1065
  kSuperMethodNotFound,   // 1070
  kWriteReadOnly,         // 1074
  kReadWriteOnly,         // 1077
  // The only entry raised as VerifyError.
  kExtendNonClass,        // 1103
  // call_value raises this when a class without a call hook is called with any number of arguments
  // but one.
  kCoercionArgCount,      // 1112
  // Takes the index, then the limit: 5 and 3 give "The index 5 is out of range 3."
  // kIndexOutOfBounds takes no values.
  kIndexOutOfRange,       // 1125
  kNotParameterized,      // 1127
  kIndexOutOfBounds,      // 2006
  kNullParameter,         // 2007
  // The only pattern without an "Error #" prefix, so text that looks for a number finds none here.
  kArrayIndexTooLarge,
  kOutOfMemory,           // 1000
  kArrayIndexNotPositive, // 1005
  // Unlike kCoercionFailed, this and the other "not a ..." messages name the expected type in the
  // pattern and take no values.
  kNotAnArray,            // 1034
  kNotAByteArray,         // 1034
  // The only entry raised as EOFError.
  kEndOfFile,             // 2030
  kDecompressFailed,      // 2058
  kCyclicJson,            // 1129
  // The only entry raised as SyntaxError; the cyclic case before it is a TypeError.
  kInvalidJson,           // 1132
  kNotAVector,            // 1034
  kFixedVectorLength,     // 1126
  kRadixRange,            // 1003
  // The three 1002 messages differ in method and bounds: 0 to 20 for toFixed and toExponential, 1
  // to 21 for toPrecision.
  kToFixedRange,          // 1002
  kToExponentialRange,    // 1002
  kToPrecisionRange,      // 1002
  kApplyNotArray,         // 1116
  kStackOverflow,         // 1023
  kNotAnEvent,            // 1034
  kNotAnEventDispatcher,  // 1034
  kNotADisplayObject,     // 1034
  kNotAContainer,         // 1034
  kNotAMovieClip,         // 1034
  // Covers adding an object to itself; kAddAncestor covers adding it somewhere below itself. Both
  // are ArgumentErrors.
  kAddSelf,               // 2024
  kAddAncestor,           // 2150
  kNotAChild,             // 2025
  // Raised as plain Error, while the display-list messages around it are ArgumentErrors.
  kTimelineName,          // 2078
  // One of three 2008 messages, with kBadFileMode and kBadAutoSize; each has its parameter's name
  // written into the pattern.
  kBadBlendMode,          // 2008
  // Takes the label, then the scene.
  kFrameLabelNotFound,    // 2109
  kNotAGraphics,          // 1034
  kNotAFilter,            // 1034
  kNotAFile,              // 1034
  // The value supplies everything after the number, so without one the message is just "Error
  // #3001: ". kFileNotWritten works the same way.
  kFolderNotCreated,      // 3001, with the system's text
  kFileExists,            // 3002
  kFileMissing,           // 3003
  kBadFileMode,           // 2008
  kFileNotWritten,        // 3013, with the system's text
  kNotATextField,         // 1034
  kBadAutoSize,           // 2008
  kNotASoundChannel,      // 1034
};

// The id repeats what the position already says; it is there so that the order can be checked at
// compile time. The pattern is a view of a string literal and owns nothing.
struct ErrorTextEntry {
  ErrorText id;
  ErrorKind kind;
  std::string_view pattern;
};

// The array's size is deduced from the entries, so adding one needs no count to be changed.
inline constexpr std::array kErrorTexts{
    ErrorTextEntry{ErrorText::kCannotInstantiate, ErrorKind::kType, "Error #1001: {} cannot be instantiated"},
    ErrorTextEntry{ErrorText::kAbstractMethod, ErrorKind::kType, "Error #1001: method {} is abstract"},
    ErrorTextEntry{ErrorText::kNotAFunction, ErrorKind::kType, "Error #1006: {}.{} is not a function."},
    ErrorTextEntry{ErrorText::kValueNotAFunction, ErrorKind::kType, "Error #1006: value is not a function ({})."},
    ErrorTextEntry{ErrorText::kNotAConstructor, ErrorKind::kType,
                   "Error #1007: Instantiation attempted on a non-constructor ({})."},
    ErrorTextEntry{ErrorText::kNullAccess, ErrorKind::kType,
                   "Error #1009: Cannot access a property or method of a null object reference ({})"},
    ErrorTextEntry{ErrorText::kNullReference, ErrorKind::kType,
                   "Error #1009: Cannot access a property or method of a null object reference."},
    ErrorTextEntry{ErrorText::kUndefinedAccess, ErrorKind::kType,
                   "Error #1010: A term is undefined and has no properties ({})"},
    ErrorTextEntry{ErrorText::kCoercionFailed, ErrorKind::kType,
                   "Error #1034: Type Coercion failed: cannot convert {} to {}."},
    ErrorTextEntry{ErrorText::kAssignToMethod, ErrorKind::kReference, "Error #1037: Cannot assign to a method"},
    ErrorTextEntry{ErrorText::kRightSideNotClass, ErrorKind::kType,
                   "Error #1041: The right-hand side of operator must be a class."},
    ErrorTextEntry{ErrorText::kCannotCreateProperty, ErrorKind::kReference,
                   "Error #1056: Cannot create property {} on {}."},
    ErrorTextEntry{ErrorText::kVariableNotDefined, ErrorKind::kReference, "Error #1065: Variable {} is not defined."},
    ErrorTextEntry{ErrorText::kSlotOutOfRange, ErrorKind::kReference, "Error #1065: slot out of range"},
    ErrorTextEntry{ErrorText::kSuperMethodNotFound, ErrorKind::kReference, "Error #1070: Method {} not found on super."},
    ErrorTextEntry{ErrorText::kWriteReadOnly, ErrorKind::kReference, "Error #1074: Illegal write to read-only property"},
    ErrorTextEntry{ErrorText::kReadWriteOnly, ErrorKind::kReference, "Error #1077: Illegal read of write-only property"},
    ErrorTextEntry{ErrorText::kExtendNonClass, ErrorKind::kVerify, "Error #1103: Class cannot extend a non-class value."},
    ErrorTextEntry{ErrorText::kCoercionArgCount, ErrorKind::kArgument,
                   "Error #1112: Argument count mismatch on class coercion"},
    ErrorTextEntry{ErrorText::kIndexOutOfRange, ErrorKind::kRange, "Error #1125: The index {} is out of range {}."},
    ErrorTextEntry{ErrorText::kNotParameterized, ErrorKind::kType,
                   "Error #1127: Type application attempted on a non-parameterized type."},
    ErrorTextEntry{ErrorText::kIndexOutOfBounds, ErrorKind::kRange, "Error #2006: The supplied index is out of bounds."},
    ErrorTextEntry{ErrorText::kNullParameter, ErrorKind::kType, "Error #2007: Parameter {} must be non-null."},
    ErrorTextEntry{ErrorText::kArrayIndexTooLarge, ErrorKind::kRange, "Array index too large"},
    ErrorTextEntry{ErrorText::kOutOfMemory, ErrorKind::kError, "Error #1000: The system is out of memory."},
    ErrorTextEntry{ErrorText::kArrayIndexNotPositive, ErrorKind::kRange,
                   "Error #1005: Array index is not a positive integer ({})."},
    ErrorTextEntry{ErrorText::kNotAnArray, ErrorKind::kType, "Error #1034: Type Coercion failed: not an Array."},
    ErrorTextEntry{ErrorText::kNotAByteArray, ErrorKind::kType, "Error #1034: Type Coercion failed: not a ByteArray."},
    ErrorTextEntry{ErrorText::kEndOfFile, ErrorKind::kEof, "Error #2030: End of file was encountered."},
    ErrorTextEntry{ErrorText::kDecompressFailed, ErrorKind::kIo,
                   "Error #2058: There was an error decompressing the data."},
    ErrorTextEntry{ErrorText::kCyclicJson, ErrorKind::kType,
                   "Error #1129: Cyclic structure cannot be converted to JSON string."},
    ErrorTextEntry{ErrorText::kInvalidJson, ErrorKind::kSyntax, "Error #1132: Invalid JSON parse input."},
    ErrorTextEntry{ErrorText::kNotAVector, ErrorKind::kType, "Error #1034: Type Coercion failed: not a Vector."},
    ErrorTextEntry{ErrorText::kFixedVectorLength, ErrorKind::kRange,
                   "Error #1126: Cannot change the length of a fixed Vector."},
    ErrorTextEntry{ErrorText::kRadixRange, ErrorKind::kRange, "Error #1003: The radix argument must be between 2 and 36"},
    ErrorTextEntry{ErrorText::kToFixedRange, ErrorKind::kRange, "Error #1002: Number.toFixed has a range of 0 to 20."},
    ErrorTextEntry{ErrorText::kToExponentialRange, ErrorKind::kRange,
                   "Error #1002: Number.toExponential has a range of 0 to 20."},
    ErrorTextEntry{ErrorText::kToPrecisionRange, ErrorKind::kRange,
                   "Error #1002: Number.toPrecision has a range of 1 to 21."},
    ErrorTextEntry{ErrorText::kApplyNotArray, ErrorKind::kType,
                   "Error #1116: second argument to Function.prototype.apply must be an array."},
    ErrorTextEntry{ErrorText::kStackOverflow, ErrorKind::kError, "Error #1023: Stack overflow occurred."},
    ErrorTextEntry{ErrorText::kNotAnEvent, ErrorKind::kType, "Error #1034: Type Coercion failed: not an Event."},
    ErrorTextEntry{ErrorText::kNotAnEventDispatcher, ErrorKind::kType,
                   "Error #1034: Type Coercion failed: not an EventDispatcher."},
    ErrorTextEntry{ErrorText::kNotADisplayObject, ErrorKind::kType,
                   "Error #1034: Type Coercion failed: not a DisplayObject."},
    ErrorTextEntry{ErrorText::kNotAContainer, ErrorKind::kType,
                   "Error #1034: Type Coercion failed: not a DisplayObjectContainer."},
    ErrorTextEntry{ErrorText::kNotAMovieClip, ErrorKind::kType, "Error #1034: Type Coercion failed: not a MovieClip."},
    ErrorTextEntry{ErrorText::kAddSelf, ErrorKind::kArgument,
                   "Error #2024: An object cannot be added as a child of itself."},
    ErrorTextEntry{ErrorText::kAddAncestor, ErrorKind::kArgument,
                   "Error #2150: An object cannot be added as a child to one of it's children (or children's "
                   "children, etc.)."},
    ErrorTextEntry{ErrorText::kNotAChild, ErrorKind::kArgument,
                   "Error #2025: The supplied DisplayObject must be a child of the caller."},
    ErrorTextEntry{ErrorText::kTimelineName, ErrorKind::kError,
                   "Error #2078: The name property of a Timeline-placed object cannot be modified."},
    ErrorTextEntry{ErrorText::kBadBlendMode, ErrorKind::kArgument,
                   "Error #2008: Parameter blendMode must be one of the accepted values."},
    ErrorTextEntry{ErrorText::kFrameLabelNotFound, ErrorKind::kArgument,
                   "Error #2109: Frame label {} not found in scene {}."},
    ErrorTextEntry{ErrorText::kNotAGraphics, ErrorKind::kType, "Error #1034: Type Coercion failed: not a Graphics."},
    ErrorTextEntry{ErrorText::kNotAFilter, ErrorKind::kType, "Error #1034: not a filter"},
    ErrorTextEntry{ErrorText::kNotAFile, ErrorKind::kType, "Error #1034: not a File."},
    ErrorTextEntry{ErrorText::kFolderNotCreated, ErrorKind::kIo, "Error #3001: {}"},
    ErrorTextEntry{ErrorText::kFileExists, ErrorKind::kIo, "Error #3002: File or directory exists."},
    ErrorTextEntry{ErrorText::kFileMissing, ErrorKind::kIo, "Error #3003: File or directory does not exist."},
    ErrorTextEntry{ErrorText::kBadFileMode, ErrorKind::kArgument,
                   "Error #2008: Parameter fileMode must be one of the accepted values."},
    ErrorTextEntry{ErrorText::kFileNotWritten, ErrorKind::kIo, "Error #3013: {}"},
    ErrorTextEntry{ErrorText::kNotATextField, ErrorKind::kType, "Error #1034: Type Coercion failed: not a TextField."},
    ErrorTextEntry{ErrorText::kBadAutoSize, ErrorKind::kArgument,
                   "Error #2008: Parameter autoSize must be one of the accepted values."},
    ErrorTextEntry{ErrorText::kNotASoundChannel, ErrorKind::kType, "Error #1034: not a SoundChannel."},
};

constexpr bool error_texts_in_order() {
  for (std::size_t i = 0; i < kErrorTexts.size(); ++i) {
    // If the first two entries were swapped, position 0 would hold id 1 and the check would fail.
    if (static_cast<std::size_t>(kErrorTexts[i].id) != i) return false;
  }
  return true;
}
static_assert(error_texts_in_order());

// Indexes directly with no range check, so id has to be one of the enumerators that has an entry.
constexpr const ErrorTextEntry& error_text(ErrorText id) { return kErrorTexts[static_cast<std::size_t>(id)]; }

// The pattern with each "{}" replaced by the next value; missing values leave nothing.
inline std::string format_error(ErrorText id, std::initializer_list<std::string_view> values = {}) {
  const std::string_view p = error_text(id).pattern;
  std::string out;
  // The extra 32 bytes are room for typical values; longer ones just make the string grow.
  out.reserve(p.size() + 32);
  // Advances only when a placeholder is met, so values beyond the last "{}" are ignored.
  auto next = values.begin();
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The length test comes before p[i + 1] is read, so a "{" at the very end is copied as
    // ordinary text.
    if (p[i] == '{' && i + 1 < p.size() && p[i + 1] == '}') {
      if (next != values.end()) out += *next++;
      // Steps onto the "}" and the loop's own increment steps past it. In kCannotInstantiate the
      // "{" is at 13, so i goes to 14 and then 15, the space after the placeholder.
      ++i;
      continue;
    }
    // Only the pattern is scanned, so a "{}" inside an inserted value stays as it is and uses up
    // no further value.
    out += p[i];
  }
  return out;
}

}  // namespace orv::object
