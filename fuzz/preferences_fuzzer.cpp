// The preferences file as the application reads it at start: the input is the file. A
// file that reads at all gives the same values when loaded from disk, and the store
// writes those values back in a form that reads the same again. The input is also taken
// as one value: whatever the application sets must come back from the file it writes.
#include "fuzz_support.h"
#include "platform/preferences_store.h"

#include <cstdint>
#include <map>
#include <string>

using platform::PreferencesStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::string path = std::string(fuzzsupport::ScratchFolder()) + "/preferences";

    std::map<std::string, std::string> values;
    if (PreferencesStore::Parse(text, values)) {
        for (const auto& [key, value] : values)
            FUZZ_CHECK(!key.empty());
        fuzzsupport::WriteScratchFile(path, text);
        PreferencesStore store(path);
        std::string notice;
        FUZZ_CHECK(store.Load(&notice));
        FUZZ_CHECK(store.Values() == values);
        std::map<std::string, std::string> again;
        FUZZ_CHECK(PreferencesStore::Parse(store.Serialize(), again));
        FUZZ_CHECK(again == values);
    }

    FUZZ_CHECK(PreferencesStore::UnescapeValue(PreferencesStore::EscapeValue(text)) == text);
    std::map<std::string, std::string> one;
    FUZZ_CHECK(PreferencesStore::Parse("Value=" + PreferencesStore::EscapeValue(text) + "\n", one));
    FUZZ_CHECK(one.size() == 1 && one["Value"] == text);
    return 0;
}
