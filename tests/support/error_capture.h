// Catches what the error reporter would show during a test: the codes it
// reports and the texts of its message boxes, in order, with no dialog and
// no cursor change.
//
//   void SetUp() override { CaptureErrors(); }
//   void TearDown() override { ResetErrorState(); }
//   ...
//   EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{100010});
#pragma once
#include <string>
#include <vector>

#include "core/errors.h"

struct CapturedErrors {
    std::vector<int> codes;
    std::vector<std::string> boxes;  // message-box texts (code page 932)
};
inline CapturedErrors gCapturedErrors;

inline void CaptureRecordError(int code, int, const char *) { gCapturedErrors.codes.push_back(code); }
inline void CaptureMessageBox(const char *, const char *text)
{
    gCapturedErrors.boxes.push_back(text ? text : "");
}
inline void CaptureNoDialog(const char *, const char *, int) {}

// Points the reporter at gCapturedErrors (emptied); the rest of its backend
// stays as it is.
inline void CaptureErrors(void)
{
    gCapturedErrors = CapturedErrors{};
    gErrorDialogBackend.recordError = CaptureRecordError;
    gErrorDialogBackend.messageBox = CaptureMessageBox;
    gErrorDialogBackend.runDialog = CaptureNoDialog;
    gErrorDialogBackend.forceCursorVisible = nullptr;
}
