// A repository's filters file as the repository and filters dialog reads it: the input is
// the file's bytes, in any encoding or none. They are decoded on their own and read
// through a repository folder; both give the same rows, every row is what the dialog can
// show and save, and saving the rows and reading them again gives them back.
#include "filters/filters_file.h"
#include "fuzz_support.h"
#include "platform/file_util.h"

#include <cstdint>
#include <string>
#include <vector>

using fuzzsupport::IsUtf8;

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> rows = DecodeFiltersText(bytes);
    for (const std::string& row : rows) {
        FUZZ_CHECK(!row.empty() && !IsBlank(row.front()) && !IsBlank(row.back()));
        FUZZ_CHECK(row.find('\n') == std::string::npos && row.find('\r') == std::string::npos);
        FUZZ_CHECK(IsUtf8(row));
    }

    // Saved without a byte-order mark, a first row that begins with U+FEFF would read
    // back as one; every other list of rows comes back as it was.
    if (rows.empty() || rows.front().compare(0, 3, "\xEF\xBB\xBF") != 0)
        FUZZ_CHECK(DecodeFiltersText(EncodeFiltersText(rows)) == rows);

    static const std::string repository = std::string(fuzzsupport::ScratchFolder()) + "/repository";
    FUZZ_CHECK(platform::MakeFolders(FiltersFolderPath(repository)));
    fuzzsupport::WriteScratchFile(FiltersFilePath(repository), bytes);
    std::vector<std::string> read;
    std::string error;
    FUZZ_CHECK(ReadFiltersFile(repository, read, &error));
    FUZZ_CHECK(read == rows);
    return 0;
}
