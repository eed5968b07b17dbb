// Every numbered error the engine reports, by subsystem. The number is what
// the player sees in the dialog and what the error-text file "kte.kbn" keys
// its texts by; code uses the names. A literal code appears only here (and in
// tests, which check the numbers themselves).
#pragma once

// The fatal flag every reporter takes: a fatal report sets the quit request,
// a report that is not fatal clears a pending one.
constexpr int kNotFatal = 0;
constexpr int kFatal = 1;

// ---- Memory and files -------------------------------------------------------------
constexpr int kErrOutOfMemory = 100010;   // no memory; also a picture side above 8192 (after its box)
constexpr int kErrFileRead = 104010;      // a file cannot be read (opened, looked up, or a pack lost)
constexpr int kErrFileNoMemory = 104030;  // no memory for a file's bytes or a picture
constexpr int kErrFileMissing = 104060;   // a file exists in no file source

// ---- Packs and compression ----------------------------------------------------------
constexpr int kErrPackEntryDamaged = 104100;    // a pack entry fails its hash and cannot be repaired
constexpr int kErrPackTooManyFolders = 104110;  // the pack folder list is full (1000)
constexpr int kErrPackFoldersTooDeep = 104111;  // a pack folder lies deeper than 31 levels
constexpr int kErrPackVersion = 104120;         // a pack that does not follow the format
constexpr int kErrPackTooManyPacks = 104130;    // 100 packs are registered already
constexpr int kErrPackTooManyEntries = 104140;  // the packs would hold more than 200000 entries
constexpr int kErrPackDuplicateName = 104150;   // one name twice outside an update pack
constexpr int kErrInflateFailed = 106010;       // inflation failed for a reason other than the data or room
constexpr int kErrInflateNoRoom = 900040;       // inflation needs more room than the entry's size
constexpr int kErrPackOpen = 901040;            // a pack cannot be opened or names an unknown compression

// ---- Pictures --------------------------------------------------------------------------
constexpr int kErrImageType = 100030;                // the file is of no picture type the loader handles
constexpr int kErrBmpMagic = 100070;                 // a BMP without "BM"
constexpr int kErrBmpDataOffset = 100080;            // a BMP whose pixel data starts inside its headers
constexpr int kErrBmpCompression = 100090;           // a 4- or 8-bit BMP that is compressed
constexpr int kErrImageTooLarge = 100091;            // a picture wider or taller than 8192
constexpr int kErrBmpTopDown = 100092;               // a BMP stored top row first (negative height)
constexpr int kErrPngRefused = 100200;               // the PNG library refused the file
constexpr int kErrJpegFailed = 100210;               // the JPEG decoder failed
constexpr int kErrGifFailed = 100215;                // the GIF decoder failed
constexpr int kErrImagePsd = 100220;                 // a PSD file
constexpr int kErrMaskSizeDiffers = 100310;          // a masked layer's size differs from its mask layer's
constexpr int kErrImageCanvasHalf = 100243;          // an image canvas given only one of its two sides
constexpr int kErrImageLayerMissing = 101230;        // a missing image layer is changed while creation is off
constexpr int kErrLayerNotFound = 101250;            // a named layer does not exist
constexpr int kErrImageFileOnGroup = 101280;         // a file or shared source given for a group path
constexpr int kErrImageQueryPoint = 101295;          // the pixel query without both of its coordinates
constexpr int kErrProcessSwapRectangle = 101281;     // image process: a rectangle given to a swap
constexpr int kErrProcessRotateRectangle = 101282;   // image process: a rectangle given to a rotation
constexpr int kErrProcessMosaicRectangle = 101283;   // image process: a rectangle given to the mosaic
constexpr int kErrProcessShuffleRectangle = 101284;  // image process: a rectangle given to the shuffle
constexpr int kErrProcessGroupLayer = 101291;        // image process: L1, L2 or L3 names a group
constexpr int kErrProcessCopyNeedsLayer = 101296;    // image process: a copy without a second layer
constexpr int kErrProcessSwapNeedsLayer = 101297;    // image process: a swap without a second layer
constexpr int kErrProcessRegionNeedsLayer = 101298;  // image process: a region operation without L1

// ---- Object trees ------------------------------------------------------------------------
constexpr int kErrObjectGroupMissing = 100230;  // a group on the way to a new node does not exist
constexpr int kErrObjectNoPriority = 100240;    // a new node without a priority (sort key -1)
constexpr int kErrObjectPathSpace = 100242;     // a space where a path allows none, or a path too long
constexpr int kErrMenuNoLabel = 100260;         // a new menu node without a label
constexpr int kErrObjectNullPath = 900020;      // node creation without a path

// ---- Command arguments --------------------------------------------------------------------
constexpr int kErrArgRange = 101000;         // a value outside its rule's range
constexpr int kErrArgMinimum = 101010;       // a value below 0 (or below 1) where the rule forbids it
constexpr int kErrArgColourOrNone = 101020;  // a value outside -1..16777215
constexpr int kErrArgColour = 101030;        // a value outside 0..16777215
constexpr int kErrArgAboveThree = 101210;    // a value above 3 where the rule allows 0..3
constexpr int kErrArgBelowZero = 101220;     // a value below 0 where the rule allows 0..3

// ---- Variables and values ---------------------------------------------------------------
constexpr int kErrElementCountTooLarge = 101100;  // a variable of more than 4000000 elements
constexpr int kErrElementCountNone = 101110;      // a variable of 0 elements or fewer
constexpr int kErrAssignType = 101140;  // a wrong operator, or a value of the wrong type for the element
constexpr int kErrSystemValueReadOnly = 101150;  // an assignment to a system value that takes none
constexpr int kErrEmptyCharacter = 101450;       // an empty text where a character is needed
constexpr int kErrIndexRange = 107010;           // an index outside its dimension
constexpr int kErrIndexCount = 107020;           // the wrong number of indices
constexpr int kErrVariableNumber = 108010;       // a script variable whose record does not exist
constexpr int kErrNumberTextTypes = 108200;      // a number-text conversion between two numbers or two texts
constexpr int kErrNotANumber = 108210;           // a text that is not a number
constexpr int kErrNotAText = 108220;             // a text operation on a variable that holds no text
constexpr int kErrReferenceType = 108230;        // a referenced variable of the wrong type
constexpr int kErrValueKind = 160010;            // a text where a number is needed, or the other way round
constexpr int kErrVariableCount = 900070;        // a variable number not below the data set's count

// ---- String utilities --------------------------------------------------------------------
constexpr int kErrTakeStart = 120010;    // characters taken from a start beyond the text
constexpr int kErrTakeEnd = 120020;      // characters taken past the end of the text
constexpr int kErrDeleteStart = 120110;  // characters deleted from a start beyond the text
constexpr int kErrDeleteEnd = 120120;    // characters deleted past the end of the text

// ---- Tasks ---------------------------------------------------------------------------------
constexpr int kErrTaskGroupPath = 101293;    // a group path where a task is named
constexpr int kErrTaskMissing = 101400;      // a task that does not exist
constexpr int kErrTaskEndSystem = 101420;    // the task "SYSTEM" is ended
constexpr int kErrTaskStateScript = 102130;  // a task state text naming a script the data set lacks

// ---- Save data ---------------------------------------------------------------------------
constexpr int kErrSaveOpen = 102100;               // a save file that cannot be opened
constexpr int kErrSaveSlotEmpty = 102110;          // a slot of a save without a record
constexpr int kErrSaveWrongType = 102120;          // a saved variable of another type than its target
constexpr int kErrSaveCreate = 102140;             // a save file that cannot be written
constexpr int kErrSaveNameSeparator = 102150;      // a save file name holding a folder separator
constexpr int kErrSaveNameLength = 102160;         // a save file name longer than 32 bytes
constexpr int kErrSaveSlotFilled = 102170;         // a slot that already holds a pending record
constexpr int kErrSaveDamaged = 108030;            // no save image, or an offset, size or length outside it
constexpr int kErrSaveVersion = 108040;            // a save image of another version
constexpr int kErrSaveLayerIntoVariable = 108050;  // a layer record loaded without a layer
constexpr int kErrSaveVariableData =
    108070;  // variable data of the wrong size, too large, or outside the variable
constexpr int kErrSaveDimensionCount = 108080;     // a saved variable of another dimension count
constexpr int kErrSaveDimensionSize = 108090;      // a saved variable of another dimension size
constexpr int kErrSaveVariableIntoLayer = 108100;  // a variable record loaded into a layer
constexpr int kErrSaveLayerSnapshot = 108110;      // a layer record of a bad size or block
constexpr int kErrRecordInternal =
    900000;  // a state text or saved record no writer makes (signature, type, depth)

// ---- Flow control ------------------------------------------------------------------------
constexpr int kErrBlockNotOpen = 101300;        // a block, loop or return statement without its opening one
constexpr int kErrNestingTooDeep = 101600;      // blocks, loops or calls nested 64 deep
constexpr int kErrLoopEndWithoutLoop = 108120;  // a loop end without a loop
constexpr int kErrLabelMissing = 108180;        // a label that does not exist

// ---- Message text --------------------------------------------------------------------------
constexpr int kErrMessageTooLong = 102000;       // the message text would pass its limit
constexpr int kErrPrintedValueTooLong = 102030;  // a printed value longer than 1024 bytes

// ---- Text --------------------------------------------------------------------------------
constexpr int kErrFontNumberTooLarge = 101240;  // a font number above the number of installed fonts
constexpr int kErrGlyphFont = 102040;           // a font slot's font cannot be opened

// ---- Script machine and data set ---------------------------------------------------------
constexpr int kErrTextTableVersion = 105000;     // the script list "ktt.kbn" is of another version
constexpr int kErrExprOpcode = 900030;           // an expression opcode without a handler
constexpr int kErrCommandUnassigned = 900050;    // an instruction of a command slot that has no command
constexpr int kErrPcOutsideScript = 900060;      // a task's position lies outside its script
constexpr int kErrProjectTitleTooLong = 901000;  // the project title is longer than 128 bytes
constexpr int kErrProjectSettings = 901020;  // the project's game size or logic-thread mode is out of range
constexpr int kErrScriptNumber = 901030;     // a script number not below the script count

// ---- Windows and display --------------------------------------------------------------------
constexpr int kErrWindowArgValue =
    101310;  // a window command's value it does not take (window number, sizes, z-order, close mode)
constexpr int kErrWindowNoTitle = 101320;         // a sub-window made without a title
constexpr int kErrHideMainWindow = 101330;        // hiding window 0
constexpr int kErrDisplayChangeRefused = 105210;  // the display refused the fullscreen mode (not fatal)

// ---- Sound commands -----------------------------------------------------------------------
constexpr int kErrSoundFileType =
    100030;  // a sound file of no type the sound loader reads (as kErrImageType)
constexpr int kErrSoundFileOnGroup = 101292;  // a file given for a sound group's path
constexpr int kErrSoundRingFull = 110200;     // the sound request ring is full: the request is refused

// ---- Window movies -----------------------------------------------------------------------
constexpr int kErrMoviePathEmpty = 101510;   // a movie is to play with no file named or remembered
constexpr int kErrMovieCannotPlay = 101520;  // a movie file that cannot be opened or decoded

// ---- Sound thread -----------------------------------------------------------------------
// Negative numbers, not reported through the error reporter: the sound thread
// ends with a box of its own that shows the number (without its sign).
constexpr int kErrSoundNoBuffer = -1;            // Play found no buffer
constexpr int kErrSoundPlayFromIdle = -110;      // Play failed after a reload
constexpr int kErrSoundPlayLoaded = -120;        // Play failed on a loaded sound
constexpr int kErrSoundPlaybackNoBuffer = -310;  // position check: no buffer
constexpr int kErrSoundPlaybackPosition = -320;  // position check: cursor query failed
constexpr int kErrSoundRefillNoBuffer = -330;    // refill pass: no buffer
constexpr int kErrSoundRefillPosition = -340;    // refill pass: cursor query failed
constexpr int kErrSoundSuspendNoBuffer = -410;   // suspension: no buffer
constexpr int kErrSoundSuspendPosition = -420;   // suspension: cursor query failed
constexpr int kErrSoundResumeNoBuffer = -430;    // resumption: no buffer after reopening
constexpr int kErrSoundResumePlay = -440;        // resumption: Play failed
constexpr int kErrSoundAlreadyLoaded = -1010;    // the object already holds data
constexpr int kErrSoundFileRead = -1020;         // the file cannot be found or read
constexpr int kErrSoundOggOpen = -1030;          // not recognised as Ogg Vorbis
constexpr int kErrSoundOggNotSeekable = -1040;   // Ogg stream cannot seek
constexpr int kErrSoundOggChained = -1045;       // several chained Ogg streams
constexpr int kErrSoundOggInfo = -1050;          // no stream information
constexpr int kErrSoundCarryExists = -1060;      // carry buffer made twice
constexpr int kErrSoundCarryAlloc = -1070;       // no memory for the carry buffer
constexpr int kErrSoundScratchExists = -1080;    // scratch buffer made twice
constexpr int kErrSoundScratchAlloc = -1090;     // no memory for the scratch buffer
constexpr int kErrSoundBufferCreate = -1120;     // the device refused the buffer
constexpr int kErrSoundSeekOpen = -2010;         // seek: the Ogg stream did not open
constexpr int kErrSoundSeekOgg = -2020;          // seek: the Ogg seek failed
constexpr int kErrSoundRefillOpen = -3010;       // refill: the Ogg stream did not open
constexpr int kErrSoundRefillSeek = -3020;       // refill: the Ogg seek failed
constexpr int kErrSoundBufferWrite = -3030;      // refill: writing the buffer failed
constexpr int kErrSoundBufferLock = -3040;       // the buffer could not be locked
constexpr int kErrSoundBufferUnlock = -3050;     // the buffer could not be unlocked
constexpr int kErrSoundWaveOpen = -10030;        // no bytes to read a WAVE from
constexpr int kErrSoundNotRiff = -10040;         // the file does not begin "RIFF"
constexpr int kErrSoundNotWave = -10050;         // the RIFF form is not "WAVE"
constexpr int kErrSoundNoFmtChunk = -10060;      // no "fmt " chunk
constexpr int kErrSoundNoDataChunk = -10080;     // no "data" chunk
constexpr int kErrSoundWaveChunks = -10090;      // PCM format chunk shorter than 14 bytes
constexpr int kErrSoundNoDecoder = -10200;       // no decoder for the format tag
constexpr int kErrSoundConvertAlloc = -10210;    // no memory for the conversion
constexpr int kErrSoundConvertOutput = -10220;   // no memory for the converted PCM
constexpr int kErrSoundConvertFailed = -10310;   // the conversion failed
constexpr int kErrSoundOggHole = -90001;         // the Ogg decoder met a hole
constexpr int kErrSoundOggBadLink = -90002;      // the Ogg decoder met a bad link
