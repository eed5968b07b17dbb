// The file commands: CmdFile (slot 20) loads files into the memory file
// groups, saves a layer's image, makes folders, copies and deletes files,
// removes folders and opens files through the desktop shell; CmdFileQuery
// (slot 21) answers whether a folder or resource exists, a file's size and
// the program that opens it.
//
// Names that scripts give for files and folders are put into normal form
// (ASCII letters lower-cased, "/" made "\", double-byte characters
// untouched) and reach the disk through PlatNativePath: relative to the
// current folder, every existing part matched without regard to case. A
// drive-lettered name reaches nothing.
#pragma once
#include <cstdint>

struct ObjectNode;

enum { SLOT_FILE = 20, SLOT_FILE_QUERY = 21 };

// The formats of a layer save.
enum { kSaveAsBmp = 1, kSaveAsPng = 2, kSaveAsJpeg = 3, kSaveAsWebp = 4 };

// Writes the image of the node's layer to fileName (an engine name that
// already carries the format's extension) with the quality (clamped for the
// format). 0, or non-zero after the writer's box. Null until graphics sets it
// at start-up; a save then fails.
typedef int (*SaveLayerImageFn)(ObjectNode *node, const char *fileName, int format, int quality);
extern SaveLayerImageFn gSaveLayerImageHook;

// Makes the folder at every "\" of path (a "\" that is the second byte of a
// double-byte character does not count), shortest prefix first; the part
// after the last "\" is not made. Failures are ignored.
void CreateFolderPath(const char *path);
// True when the engine name path names an existing folder.
bool IsDirectory(const char *path);

// The handlers: 0 go on, -1 stop the thread for this frame.
int8_t CmdFile(void);
int8_t CmdFileQuery(void);
// The same on arguments already in gDecodedArgs (tests).
int8_t FileCommandFromArgs(void);
int8_t FileQueryFromArgs(void);

// Puts the handlers of slots 20 and 21 into the command table (start-up).
void RegisterFileCommands(void);
