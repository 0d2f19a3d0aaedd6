#pragma once

/// Marks a class or function as part of the library's exported interface. The library is built
/// with hidden visibility, so everything without this mark stays internal to libquarn.so.
#define QUARN_API __attribute__((visibility("default")))
