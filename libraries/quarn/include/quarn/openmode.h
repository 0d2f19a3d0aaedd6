#pragma once

// How the modern forms of the named objects' creation treat an object of the name.

namespace Quarn {

/// What the `Create` forms that take it do with the named object (`Mutex`, `Event`, `Shm`):
/// ```
/// Quarn::Mutex mutex;
/// if (auto created = mutex.Create(L"single instance", Quarn::OpenMode::CreateOnly); !created) {
///     // another process got there first: created.error().code == EEXIST
/// }
/// ```
enum class OpenMode {
    /// Makes a new object; fails with EEXIST when a live object of the name exists (of any
    /// process, also one that appears at the same moment: of several creators exactly one wins).
    CreateOnly,
    /// Opens the existing object; fails with ENOENT when there is none.
    OpenOnly,
    /// Opens the existing object or makes a new one, as the specified `Create` does.
    OpenOrCreate,
};

}  // namespace Quarn
