// A fresh game folder on disk for each test, the resource state reset, and
// the error reporter and message boxes recorded instead of shown.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/errors.h"
#include "core/process_state.h"
#include "resources/compression.h"
#include "resources/file_sources.h"
#include "resources/pack_index.h"
#include "tools/pack_builder.h"

struct RecordedError {
    int code;
    int fatal;
    std::string text;
};
struct RecordedBox {
    std::string caption;  // "(null)" for the system's default caption
    std::string text;
};

inline std::vector<RecordedError> gRecordedErrors;
inline std::vector<RecordedBox> gRecordedBoxes;

inline void RecordError(int code, int fatal, const char *text)
{
    gRecordedErrors.push_back({code, fatal, text ? text : ""});
}
inline void RecordBox(const char *caption, const char *text)
{
    gRecordedBoxes.push_back({caption ? caption : "(null)", text ? text : ""});
}
inline void NoDialog(const char *, const char *, int) {}

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so after the check tmpl holds the path of
        // the directory it created.
        char tmpl[] = "/tmp/kotave-res-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        // The test runs inside the temporary directory so that relative paths resolve there;
        // TearDown goes back to oldCwd_ before removing the directory.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // The whole backend is saved before its hooks are replaced and is restored in TearDown, so
        // tests outside this fixture keep the original hooks.
        savedBackend_ = gErrorDialogBackend;
        gErrorDialogBackend.runDialog = NoDialog;
        gErrorDialogBackend.messageBox = RecordBox;
        gErrorDialogBackend.recordError = RecordError;
        gErrorDialogBackend.forceCursorVisible = nullptr;
        gRecordedErrors.clear();
        gRecordedBoxes.clear();
        // The state is reset before the folders are set and the libraries loaded, so no pack
        // index, appended data or order settings from an earlier test remain.
        ResetResourceState();
        std::snprintf(gPackFolder, sizeof gPackFolder, "%s", dir_.c_str());
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
        // Both libraries load after gCompanionFolder is written just above, so that write has to
        // come first.
        ASSERT_EQ(LoadZlibDll(), 0);
        ASSERT_EQ(LoadSnappyDll(), 0);
        // Cleared again after loading, so that gRecordedBoxes holds only boxes caused by the test
        // itself and none from library loading.
        gRecordedBoxes.clear();
    }

    void TearDown() override
    {
        // This undoes SetUp in roughly reverse order. The error_code overload of remove_all
        // reports a failed removal through ec instead of throwing.
        ResetResourceState();
        FreeCompanionLibraries();
        gCompanionFolder[0] = 0;
        gPackFolder[0] = 0;
        gErrorDialogBackend = savedBackend_;
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static void ResetResourceState()
    {
        FreePackIndex();
        std::memset(&gAppendedData, 0, sizeof gAppendedData);
        gReleaseData = 0;
        gExePath[0] = 0;
        gSourceOrderFlags = SourceOrderFlags{};
        gExtensionOrder = ExtensionOrder{};
        // Only each group's count is set to 0, which makes the group empty while its other fields
        // stay as they were.
        for (auto &g : gMemoryFileGroups)
            g.count = 0;
        gCompilerFiles = CompilerFileList{};
    }

    std::string Path(const std::string &rel) const { return dir_ + "/" + rel; }

    void WriteFile(const std::string &rel, const std::string &content) const
    {
        std::filesystem::path p = Path(rel);
        // The parent directories are created first, so rel may name a file in nested folders.
        std::filesystem::create_directories(p.parent_path());
        std::vector<uint8_t> bytes(content.begin(), content.end());
        // A failing ASSERT in a void helper returns only from this helper, and the calling test
        // goes on.
        ASSERT_EQ(WriteFileBytes(p.c_str(), bytes), 0);
    }

    void WritePack(const std::string &rel, const std::vector<PackBuildEntry> &entries,
                   const PackBuildOptions &options = PackBuildOptions{},
                   std::vector<PackEntryLayout> *layout = nullptr) const
    {
        std::filesystem::path p = Path(rel);
        std::filesystem::create_directories(p.parent_path());
        ASSERT_EQ(WritePackFile(p.c_str(), entries, options, layout), 0);
    }

    static PackBuildEntry Entry(const std::string &name, const std::string &content, uint8_t compression = 0,
                                uint8_t type = 0)
    {
        PackBuildEntry e;
        e.name = name;
        e.data.assign(content.begin(), content.end());
        e.compression = compression;
        e.typeCode = type;
        return e;
    }

    // Matches on the code alone, whatever the fatal flag or the text.
    bool HasError(int code) const
    {
        for (const auto &e : gRecordedErrors) {
            if (e.code == code)
                return true;
        }
        return false;
    }

    // Looks a name up and reads it; the bytes as text, or "<missing>" /
    // "<failed>".
    static std::string ReadByName(const char *name)
    {
        FileSourceRecord rec = {};
        // A positive result means a source was found and is read next; 0 becomes "<missing>" and a
        // negative result "<failed>".
        int r = ProbeFileSources(&rec, name, 1);
        if (r <= 0)
            return r == 0 ? "<missing>" : "<failed>";
        if (ReadFileSource(&rec, name) != 0)
            return "<failed>";
        // The bytes are copied into the string before rec.data is released with std::free; the
        // early returns above leave before any buffer is read.
        std::string s(rec.data, rec.data + rec.size);
        std::free(rec.data);
        return s;
    }

    std::string dir_;
    std::string oldCwd_;
    ErrorDialogBackend savedBackend_;
};
