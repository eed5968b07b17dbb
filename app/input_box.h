// The input-box command (slot 10): a message box with a choice of buttons
// and an icon, or the dialog "IDD_KTI" in which the player types one line;
// the answer and the result code go into script variables.
#pragma once
#include <cstdint>

enum { SLOT_INPUT_BOX = 10 };
constexpr int kInputAnswerSize = 4096;

// What the dialog shows and returns while it is open.
struct InputBoxState {
    const char *caption;
    const char *initial;
    const char *prompt;
    char *answer;   // kInputAnswerSize bytes, made for the call
    int32_t limit;  // characters; 0 none
};
extern InputBoxState gInputBox;

int8_t CmdInputBox(void);
int8_t InputBoxFromArgs(void);  // tests

// Puts the handler of slot 10 into the command table (start-up).
void RegisterInputBoxCommand(void);
