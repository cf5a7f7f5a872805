#pragma once
// Textbank: the texts of one interface language, by number.
//
// The library keeps one process-wide table of 8-bit (GBK) texts, filled from
// a text container file (".grc"). It exports three functions with C linkage,
// looked up by name by the program that loads it:
//
//   LoadStringContainer(path)        replaces the table with the texts of the
//                                    container at path (8-bit GBK path);
//                                    1 when the file gave at least one entry,
//                                    else 0 (the table is then empty).
//   GetStringA(id, buffer, capacity) copies the stored 8-bit text;
//   GetStringW(id, buffer, capacity) copies the text converted to UTF-16.
//
// Copy rule of both getters: at most capacity units are written. A text
// shorter than capacity is written with its terminator and the rest of the
// buffer up to capacity is zero-filled; a text of capacity units or more is
// cut to exactly capacity units, WITHOUT a terminator. An unknown id gives
// "Unknown string ID". Lookups may run on several threads at once; a load
// must not run while another thread reads.

#ifdef __cplusplus
extern "C" {
#endif

int LoadStringContainer(const char* path);
void GetStringA(int id, char* buffer, int capacity);
void GetStringW(int id, char16_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif

// Types of the entry points, for binding them with dlsym.
using LoadStringContainerFn = int (*)(const char*);
using GetStringAFn = void (*)(int, char*, int);
using GetStringWFn = void (*)(int, char16_t*, int);

// The fallback text for a number the container does not have.
inline constexpr char kTextbankUnknownId[] = "Unknown string ID";
