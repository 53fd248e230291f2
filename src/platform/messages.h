// The module's message texts (the string table) and LoadText.
#pragma once

namespace kav {

enum MessageId : int {
  MsgSelectDestination = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgFileHeaderCorrupt = 104,
  MsgCommentHeaderCorrupt = 105,
  MsgCommentCorrupt = 106,
  MsgNotEnoughMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgCrcFailedEncrypted = 112,
  MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgVolumeAbsent = 119,
  MsgUnknownFormat = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderCorrupt = 124,
  MsgClose = 125,
  MsgError = 126,
  MsgErrorsSummary = 127,
  MsgBytes = 128,
  MsgModifiedOn = 129,
  MsgFolderNotAccessible = 130,
  MsgFilesNotCreated = 131,
  MsgFilesCorrupt = 132,
  MsgAllFiles = 133,
  MsgTesting = 134,
  MsgAllOk = 135,
  MsgNoWindow = 160,
  MsgStopInstallation = 161,
  MsgStoppedByUser = 162,
  MsgPasswordCancelled = 163,
  MsgVolumeCancelled = 164,
  MsgPasswordMayBeWrong = 165,
  MsgTempFolderNotCreated = 136,
  MsgSavedFolderNotUsed = 137,
  MsgStartText1 = 150,  // 150..155: pieces of the default start text
};

// The built-in English text of an id, or "" for an id without one.
const char* BuiltinText(int id);

// Loads the text of an id into the next of eight rotating 256-byte buffers,
// passed through the run's translation (else its front end's own wording;
// both are services of the run, see run_services.h), and returns that buffer.
const char* LoadText(int id);

}  // namespace kav
