/*
 * Keeps the camera result codes in one list macro and turns that list into typed EdsError
 * constants, so a code's number and its name are written in a single place. The list takes another
 * macro as its parameter X and applies it to the entries in turn; it makes nothing until it is
 * expanded. It stays defined for whoever includes this header, so the same list can be expanded
 * again with a different X, for example to make the cases of a switch from code to name. The
 * helper that makes the constants is undefined again right after its one use.
 */
#pragma once

#include <cstdint>

// The still-camera interface's result codes: 0 is success, every other value
// names a failure. The values are those the camera vendor's SDK publishes, so
// that logs read the same whichever driver stands behind the interface.
using EdsError = std::uint32_t;

// Each entry: the code and its name. The list is in code order.
#define KORVALITE_EDS_ERRORS(X)                                   \
    X(0x00000000, EDS_ERR_OK)                                     \
    X(0x00000001, EDS_ERR_UNIMPLEMENTED)                          \
    X(0x00000002, EDS_ERR_INTERNAL_ERROR)                         \
    X(0x00000003, EDS_ERR_MEM_ALLOC_FAILED)                       \
    X(0x00000004, EDS_ERR_MEM_FREE_FAILED)                        \
    X(0x00000005, EDS_ERR_OPERATION_CANCELLED)                    \
    X(0x00000006, EDS_ERR_INCOMPATIBLE_VERSION)                   \
    X(0x00000007, EDS_ERR_NOT_SUPPORTED)                          \
    X(0x00000008, EDS_ERR_UNEXPECTED_EXCEPTION)                   \
    X(0x00000009, EDS_ERR_PROTECTION_VIOLATION)                   \
    X(0x0000000A, EDS_ERR_MISSING_SUBCOMPONENT)                   \
    X(0x0000000B, EDS_ERR_SELECTION_UNAVAILABLE)                  \
    X(0x00000020, EDS_ERR_FILE_IO_ERROR)                          \
    X(0x00000021, EDS_ERR_FILE_TOO_MANY_OPEN)                     \
    X(0x00000022, EDS_ERR_FILE_NOT_FOUND)                         \
    X(0x00000023, EDS_ERR_FILE_OPEN_ERROR)                        \
    X(0x00000024, EDS_ERR_FILE_CLOSE_ERROR)                       \
    X(0x00000025, EDS_ERR_FILE_SEEK_ERROR)                        \
    X(0x00000026, EDS_ERR_FILE_TELL_ERROR)                        \
    X(0x00000027, EDS_ERR_FILE_READ_ERROR)                        \
    X(0x00000028, EDS_ERR_FILE_WRITE_ERROR)                       \
    X(0x00000029, EDS_ERR_FILE_PERMISSION_ERROR)                  \
    X(0x0000002A, EDS_ERR_FILE_DISK_FULL_ERROR)                   \
    X(0x0000002B, EDS_ERR_FILE_ALREADY_EXISTS)                    \
    X(0x0000002C, EDS_ERR_FILE_FORMAT_UNRECOGNIZED)               \
    X(0x0000002D, EDS_ERR_FILE_DATA_CORRUPT)                      \
    X(0x0000002E, EDS_ERR_FILE_NAMING_NA)                         \
    X(0x00000040, EDS_ERR_DIR_NOT_FOUND)                          \
    X(0x00000041, EDS_ERR_DIR_IO_ERROR)                           \
    X(0x00000042, EDS_ERR_DIR_ENTRY_NOT_FOUND)                    \
    X(0x00000043, EDS_ERR_DIR_ENTRY_EXISTS)                       \
    X(0x00000044, EDS_ERR_DIR_NOT_EMPTY)                          \
    X(0x00000050, EDS_ERR_PROPERTIES_UNAVAILABLE)                 \
    X(0x00000051, EDS_ERR_PROPERTIES_MISMATCH)                    \
    X(0x00000053, EDS_ERR_PROPERTIES_NOT_LOADED)                  \
    X(0x00000060, EDS_ERR_INVALID_PARAMETER)                      \
    X(0x00000061, EDS_ERR_INVALID_HANDLE)                         \
    X(0x00000062, EDS_ERR_INVALID_POINTER)                        \
    X(0x00000063, EDS_ERR_INVALID_INDEX)                          \
    X(0x00000064, EDS_ERR_INVALID_LENGTH)                         \
    X(0x00000065, EDS_ERR_INVALID_FN_POINTER)                     \
    X(0x00000066, EDS_ERR_INVALID_SORT_FN)                        \
    X(0x00000080, EDS_ERR_DEVICE_NOT_FOUND)                       \
    X(0x00000081, EDS_ERR_DEVICE_BUSY)                            \
    X(0x00000082, EDS_ERR_DEVICE_INVALID)                         \
    X(0x00000083, EDS_ERR_DEVICE_EMERGENCY)                       \
    X(0x00000084, EDS_ERR_DEVICE_MEMORY_FULL)                     \
    X(0x00000085, EDS_ERR_DEVICE_INTERNAL_ERROR)                  \
    X(0x00000086, EDS_ERR_DEVICE_INVALID_PARAMETER)               \
    X(0x00000087, EDS_ERR_DEVICE_NO_DISK)                         \
    X(0x00000088, EDS_ERR_DEVICE_DISK_ERROR)                      \
    X(0x00000089, EDS_ERR_DEVICE_CF_GATE_CHANGED)                 \
    X(0x0000008A, EDS_ERR_DEVICE_DIAL_CHANGED)                    \
    X(0x0000008B, EDS_ERR_DEVICE_NOT_INSTALLED)                   \
    X(0x0000008C, EDS_ERR_DEVICE_STAY_AWAKE)                      \
    X(0x0000008D, EDS_ERR_DEVICE_NOT_RELEASED)                    \
    X(0x000000A0, EDS_ERR_STREAM_IO_ERROR)                        \
    X(0x000000A1, EDS_ERR_STREAM_NOT_OPEN)                        \
    X(0x000000A2, EDS_ERR_STREAM_ALREADY_OPEN)                    \
    X(0x000000A3, EDS_ERR_STREAM_OPEN_ERROR)                      \
    X(0x000000A4, EDS_ERR_STREAM_CLOSE_ERROR)                     \
    X(0x000000A5, EDS_ERR_STREAM_SEEK_ERROR)                      \
    X(0x000000A6, EDS_ERR_STREAM_TELL_ERROR)                      \
    X(0x000000A7, EDS_ERR_STREAM_READ_ERROR)                      \
    X(0x000000A8, EDS_ERR_STREAM_WRITE_ERROR)                     \
    X(0x000000A9, EDS_ERR_STREAM_PERMISSION_ERROR)                \
    X(0x000000AA, EDS_ERR_STREAM_COULDNT_BEGIN_THREAD)            \
    X(0x000000AB, EDS_ERR_STREAM_BAD_OPTIONS)                     \
    X(0x000000AC, EDS_ERR_STREAM_END_OF_STREAM)                   \
    X(0x000000C0, EDS_ERR_COMM_PORT_IS_IN_USE)                    \
    X(0x000000C1, EDS_ERR_COMM_DISCONNECTED)                      \
    X(0x000000C2, EDS_ERR_COMM_DEVICE_INCOMPATIBLE)               \
    X(0x000000C3, EDS_ERR_COMM_BUFFER_FULL)                       \
    X(0x000000C4, EDS_ERR_COMM_USB_BUS_ERR)                       \
    X(0x000000D0, EDS_ERR_USB_DEVICE_LOCK_ERROR)                  \
    X(0x000000D1, EDS_ERR_USB_DEVICE_UNLOCK_ERROR)                \
    X(0x000000E0, EDS_ERR_STI_UNKNOWN_ERROR)                      \
    X(0x000000E1, EDS_ERR_STI_INTERNAL_ERROR)                     \
    X(0x000000E2, EDS_ERR_STI_DEVICE_CREATE_ERROR)                \
    X(0x000000E3, EDS_ERR_STI_DEVICE_RELEASE_ERROR)               \
    X(0x000000E4, EDS_ERR_DEVICE_NOT_LAUNCHED)                    \
    X(0x000000F0, EDS_ERR_ENUM_NA)                                \
    X(0x000000F1, EDS_ERR_INVALID_FN_CALL)                        \
    X(0x000000F2, EDS_ERR_HANDLE_NOT_FOUND)                       \
    X(0x000000F3, EDS_ERR_INVALID_ID)                             \
    X(0x000000F4, EDS_ERR_WAIT_TIMEOUT_ERROR)                     \
    X(0x00002003, EDS_ERR_SESSION_NOT_OPEN)                       \
    X(0x00002004, EDS_ERR_INVALID_TRANSACTIONID)                  \
    X(0x00002007, EDS_ERR_INCOMPLETE_TRANSFER)                    \
    X(0x00002008, EDS_ERR_INVALID_STRAGEID)                       \
    X(0x0000200A, EDS_ERR_DEVICEPROP_NOT_SUPPORTED)               \
    X(0x0000200B, EDS_ERR_INVALID_OBJECTFORMATCODE)               \
    X(0x00002011, EDS_ERR_SELF_TEST_FAILED)                       \
    X(0x00002012, EDS_ERR_PARTIAL_DELETION)                       \
    X(0x00002014, EDS_ERR_SPECIFICATION_BY_FORMAT_UNSUPPORTED)    \
    X(0x00002015, EDS_ERR_NO_VALID_OBJECTINFO)                    \
    X(0x00002016, EDS_ERR_INVALID_CODE_FORMAT)                    \
    X(0x00002017, EDS_ERR_UNKNOWN_VENDOR_CODE)                    \
    X(0x00002018, EDS_ERR_CAPTURE_ALREADY_TERMINATED)             \
    X(0x0000201A, EDS_ERR_INVALID_PARENTOBJECT)                   \
    X(0x0000201B, EDS_ERR_INVALID_DEVICEPROP_FORMAT)              \
    X(0x0000201C, EDS_ERR_INVALID_DEVICEPROP_VALUE)               \
    X(0x0000201E, EDS_ERR_SESSION_ALREADY_OPEN)                   \
    X(0x0000201F, EDS_ERR_TRANSACTION_CANCELLED)                  \
    X(0x00002020, EDS_ERR_SPECIFICATION_OF_DESTINATION_UNSUPPORTED) \
    X(0x00008D01, EDS_ERR_TAKE_PICTURE_AF_NG)                     \
    X(0x00008D02, EDS_ERR_TAKE_PICTURE_RESERVED)                  \
    X(0x00008D03, EDS_ERR_TAKE_PICTURE_MIRROR_UP_NG)              \
    X(0x00008D04, EDS_ERR_TAKE_PICTURE_SENSOR_CLEANING_NG)        \
    X(0x00008D05, EDS_ERR_TAKE_PICTURE_SILENCE_NG)                \
    X(0x00008D06, EDS_ERR_TAKE_PICTURE_NO_CARD_NG)                \
    X(0x00008D07, EDS_ERR_TAKE_PICTURE_CARD_NG)                   \
    X(0x00008D08, EDS_ERR_TAKE_PICTURE_CARD_PROTECT_NG)           \
    X(0x0000A001, EDS_ERR_UNKNOWN_COMMAND)                        \
    X(0x0000A005, EDS_ERR_OPERATION_REFUSED)                      \
    X(0x0000A006, EDS_ERR_LENS_COVER_CLOSE)                       \
    X(0x0000A101, EDS_ERR_LOW_BATTERY)                            \
    X(0x0000A102, EDS_ERR_OBJECT_NOTREADY)                        \
    X(0x0000A104, EDS_ERR_CANNOT_MAKE_OBJECT)

// Turns one list entry into one constant: X(0x00000022, EDS_ERR_FILE_NOT_FOUND) becomes constexpr
// EdsError EDS_ERR_FILE_NOT_FOUND = 0x00000022; with the semicolon coming from here, since the
// list has none between its entries. An X that makes statements or declarations has to bring its
// own separator in the same way. The constants are typed EdsError, not plain macros, so they obey
// scope and can serve as case labels and in other constant expressions. Being constexpr at
// namespace scope they have internal linkage, so many source files can include this header without
// clashing definitions at link time.
#define KORVALITE_EDS_ERROR_CONSTANT(code, name) constexpr EdsError name = code;
// A new code needs only a new list entry; this expansion then declares it. An entry in the list
// must end in a backslash unless it is the last, and a // comment must not be put between entries:
// lines are joined before comments are removed, so it would swallow the rest of the list. A
// repeated name fails to compile here, while a repeated number would pass here and only break a
// switch built from the list. The numbers have gaps, such as 0x51 followed by 0x53, so a code
// can't serve as an index into a table of the entries.
KORVALITE_EDS_ERRORS(KORVALITE_EDS_ERROR_CONSTANT)
#undef KORVALITE_EDS_ERROR_CONSTANT
