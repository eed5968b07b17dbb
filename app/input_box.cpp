// The input-box command: message boxes with result codes, and the one-line
// text dialog whose only way out is OK.
#include "app/input_box.h"

#include <cstdlib>
#include <string>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/cursor.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "platform/dialogs.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

// Filled by RunInputDialog while the dialog is open and reset to all zeros once it closes, so its
// caption, prompt and initial pointers never outlive the command's decoded arguments.
InputBoxState gInputBox;

namespace {

// Argument ids of slot 10: ArgPos(id) is non-zero only when the script gave that argument, and it
// is also the index into the gDecodedArgs arrays.
enum {
    BOX_CAPTION = 0,
    BOX_TEXT = 1,
    BOX_INITIAL = 9,
    BOX_ANSWER = 10,
    BOX_RESULT = 11,
    BOX_OK_CANCEL = 13,
    BOX_YES_NO = 14,
    BOX_YES_NO_CANCEL = 15,
    BOX_INPUT = 16,
    BOX_LIMIT = 17,
    BOX_DEFAULT = 18,
    BOX_ICON = 19,
    BOX_SKIP = 20,
};
// The default-button bits of the Windows box type.
constexpr uint32_t kDefaultButton2 = 0x100, kDefaultButton3 = 0x200;

// A result code into the element of id 11: an integer or a double; any
// other variable is error 101140. 0, or -1 when the run ends.
int8_t StoreResultCode(int64_t code)
{
    // No result argument means nothing is stored and the call still succeeds.
    int p = ArgPos(BOX_RESULT);
    if (!p)
        return 0;
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[p];
    int64_t element = gDecodedArgs.gArgElementIndex[p];
    VariableRecord *v = GetVariableRecord(var);
    if (v && v->type == VAR_INT) {
        SetNumberVarElement(var, element, code);
        return 0;
    }
    if (v && v->type == VAR_DOUBLE) {
        SetVarElementFromDouble(var, element, (double)code);
        return 0;
    }
    // A text variable or a missing record is reported as a fatal assignment-type error, and the
    // command fails with -1.
    ReportScriptErrorNoArgs(kErrAssignType, kFatal);
    return -1;
}

uint32_t BoxType(void)
{
    uint32_t type = PLAT_MB_OK;
    // When several button arguments are given, Yes/No/Cancel wins over Yes/No, which wins over
    // OK/Cancel; with none the box has OK only.
    if (ArgPos(BOX_YES_NO_CANCEL))
        type = PLAT_MB_YESNOCANCEL;
    else if (ArgPos(BOX_YES_NO))
        type = PLAT_MB_YESNO;
    else if (ArgPos(BOX_OK_CANCEL))
        type = PLAT_MB_OKCANCEL;
    // Only 2 and 3 set a default-button bit; any other value leaves the first button as the
    // default.
    switch (ArgInt(BOX_DEFAULT, 0)) {
    case 2: type |= kDefaultButton2; break;
    case 3: type |= kDefaultButton3; break;
    default: break;
    }
    switch (ArgInt(BOX_ICON, 0)) {
    case 1: type |= PLAT_MB_ICONINFORMATION; break;
    case 2: type |= PLAT_MB_ICONQUESTION; break;
    case 3: type |= PLAT_MB_ICONWARNING; break;
    case 4: type |= PLAT_MB_ICONERROR; break;
    default: break;
    }
    return type;
}

int8_t RunMessageBox(void)
{
    uint32_t type = BoxType();
    ForceCursorVisible();
    ApplyCursorVisibility();
    int answer = PlatMessageBox(0, ArgText(BOX_CAPTION), ArgText(BOX_TEXT), type);
    int64_t code = 0;
    // Only the button bits are compared, so the default-button and icon bits ORed in by BoxType do
    // not change the choice.
    int yesNo = (type & PLAT_MB_BUTTONS_MASK) == PLAT_MB_YESNO ||
        (type & PLAT_MB_BUTTONS_MASK) == PLAT_MB_YESNOCANCEL;
    // For example, Cancel in an OK/Cancel box gives 2, but in a Yes/No/Cancel box it gives 3; an
    // answer that matches none gives 0.
    if (!yesNo)
        code = answer == PLAT_IDOK ? 1 : answer == PLAT_IDCANCEL ? 2 : 0;
    else
        code = answer == PLAT_IDYES ? 1 : answer == PLAT_IDNO ? 2 : answer == PLAT_IDCANCEL ? 3 : 0;
    // A code of 0 leaves the result variable as it was.
    return code ? StoreResultCode(code) : 0;
}

int8_t RunInputDialog(void)
{
    ForceCursorVisible();
    ApplyCursorVisibility();
    // A missing limit is 0, and the call below also passes any negative limit as 0.
    gInputBox.limit = ArgPos(BOX_LIMIT) ? (int32_t)ArgInt(BOX_LIMIT, 0) : 0;
    gInputBox.caption = ArgText(BOX_CAPTION);
    gInputBox.prompt = ArgText(BOX_TEXT);
    gInputBox.initial = ArgText(BOX_INITIAL);
    gInputBox.answer = (char *)KtCalloc(kInputAnswerSize, 1);
    // Without its answer buffer the dialog is not shown.
    if (!gInputBox.answer)
        return -1;
    std::string answer;
    int rc = PlatInputBox(0, gInputBox.caption, gInputBox.prompt, gInputBox.initial,
                          gInputBox.limit > 0 ? gInputBox.limit : 0, &answer);
    int8_t result = 0;
    // Any way out of the dialog other than OK ends the command with -1, and nothing is stored.
    if (rc != PLAT_IDOK) {
        result = -1;
    } else {
        // The answer is copied with a bound of kInputAnswerSize (4096) bytes.
        BoundedCopyCp932(gInputBox.answer, kInputAnswerSize, answer.c_str());
        // The result code 1 is stored before the answer, so a failed store of the code leaves the
        // answer variable untouched.
        if (StoreResultCode(1) != 0) {
            result = -1;
        } else if (int p = ArgPos(BOX_ANSWER)) {
            // A failed store of the answer counts as a failure only when it also ended the run.
            if (SetStringVarElement((uint32_t)gDecodedArgs.gArgVarNumber[p], gDecodedArgs.gArgElementIndex[p],
                                    gInputBox.answer) != 0 &&
                gQuitRequested)
                result = -1;
        }
    }
    // Every path that got the buffer frees it and clears the state.
    std::free(gInputBox.answer);
    gInputBox = InputBoxState{};
    return result;
}

}  // namespace

int8_t InputBoxFromArgs(void)
{
    // The skip argument returns 0 before either kind of box is shown.
    if (ArgPos(BOX_SKIP))
        return 0;
    return ArgPos(BOX_INPUT) ? RunInputDialog() : RunMessageBox();
}

int8_t CmdInputBox(void) { return DecodeCommandArgs(SLOT_INPUT_BOX) != 0 ? -1 : InputBoxFromArgs(); }

void RegisterInputBoxCommand(void) { RegisterCommandHandler(SLOT_INPUT_BOX, CmdInputBox); }
