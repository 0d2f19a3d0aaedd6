// Files: write and read a file with Quarn::FileIo, copy it with Quarn::FileSys and find the
// copies with a wildcard through Quarn::FileFind, all in a directory of its own under $TMPDIR.
#include <quarn/convert.h>
#include <quarn/filefind.h>
#include <quarn/fileio.h>
#include <quarn/filesys.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

// Writes 23 bytes to a new file, copies it and asks for the copy's size by name. A wildcard search
// then counts the matches before files and directory are deleted. The exit code is 0 only when two
// files were found and the copy is as long as the text.
int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarn-files-example.XXXXXX";
    // mkdtemp replaces the X's in place, so pattern names the real directory only after this call.
    if (mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const std::wstring dir = Quarn::utf8_to_wcs(pattern);
    const std::wstring first = dir + L"/notes.txt";

    Quarn::FileIo file;
    const std::string text = "first line\nsecond line\n";
    if (!file.Open(first, Quarn::GENERIC_WRITE, 0, Quarn::CREATE_NEW) ||
        file.Write(text.data(), static_cast<unsigned int>(text.size())) != text.size()) {
        return 1;
    }
    file.Close();

    if (!Quarn::FileSys::CopyFileW(first, dir + L"/notes-copy.txt")) {
        return 1;
    }
    // The query's result is not tested: a size still 0 fails the final comparison with 23.
    unsigned long long size = 0;
    Quarn::FileSys::GetFileSize(dir + L"/notes-copy.txt", size);

    int found = 0;
    Quarn::FileFind find;
    // The pattern matches both notes.txt and notes-copy.txt, hence the count of 2 expected at the
    // end.
    for (int more = find.FindFirst(dir, L"notes*.txt"); more; more = find.FindNext()) {
        std::printf("found %s, %llu bytes\n", Quarn::wcs_to_utf8(find.GetFileName()).c_str(),
                    find.GetFileSize());
        ++found;
    }
    find.FindClose();

    Quarn::FileSys::DeleteFileW(first);
    Quarn::FileSys::DeleteFileW(dir + L"/notes-copy.txt");
    Quarn::FileSys::DeleteDir(dir);
    return found == 2 && size == text.size() ? 0 : 1;
}
