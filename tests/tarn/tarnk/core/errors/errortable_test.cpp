/*
 * Checks the lookups that turn result codes and operation numbers into text, and Win32 and common
 * dialog errors into result codes. A code with a table entry yields its reason, one without falls
 * back to its number in hexadecimal, and text from outside is inserted as it stands. Error tables
 * are state shared by the whole process: the last test expects that none has been added before it,
 * then fills every free place and removes nothing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"

namespace {

// Formats the reason for one code and returns it as a string, so that checks compare characters.
// Without a text, the null default is passed on.
std::u16string Reason(HRESULT code, const WCHAR* text = nullptr) {
  WCHAR out[1024];
  KvErrorHandler_FormatReason(code, text, out, 1024);
  return out;
}

// Every code the system names has its reason text, and each text starts with
// the two line feeds that part it from the operation sentence.
TEST(ErrorTableTest, EveryNamedCodeHasItsText) {
  // Holds success codes with a message (KVS_) as well as errors. Codes that break the rule, such
  // as KVERR_BADTEMPLATE without line feeds or KVERR_BUFFERTOOSMALL without a text, are left out
  // and checked one by one below.
  const HRESULT codes[] = {
      E_FAIL, E_UNEXPECTED, E_INVALIDARG, E_POINTER, E_NOTIMPL, E_OUTOFMEMORY, E_HANDLE, E_NOINTERFACE,
      REGDB_E_CLASSNOTREG, STG_E_MEDIUMFULL, STG_E_ACCESSDENIED, KVERR_STGCANTSAVE, STG_E_INVALIDPOINTER,
      STG_E_WRITEFAULT, KVS_RECOVERED, KVS_MEDIAMISSING, KVS_NOTCONFIGURED, KVS_STREAMNOTFOUND,
      KVS_SOMESTREAMSFAILED, KVS_PRESETSNOTLOADED, KVS_FILERENAMED, KVS_FORMATINCONSISTENT, KVS_OLDERPROJECT,
      KVS_OTHERVERSIONPROJECT, KVS_VIDEOCODECMISSING, KVS_DEVICESREMAPPED, KVS_OLDPROJECTINEXACT,
      KVERR_UNSUPPORTEDMEDIATYPE, KVERR_NOTENABLED, KVERR_DISKFULL, KVERR_RESOURCESLOW, KVERR_ALLOCATED,
      KVERR_BUSY, KVERR_FILECREATE, KVERR_FILEOPEN, KVERR_FILEREAD, KVERR_FILEWRITE, KVERR_NOTFOUND,
      KVERR_FILECORRUPT, KVERR_CANCELLED, KVERR_BADFILENAME, KVERR_RESOURCEMISSING, KVERR_WINDOWCREATE,
      KVERR_DRIVEROPEN, KVERR_CODECOPEN, KVERR_CODECCONVERT, KVERR_DEVICEUNAVAILABLE, KVERR_UNSUPPORTEDFORMAT,
      KVERR_EXCEPTION, KVERR_FILEDELETE, KVERR_NOAUDIO, KVERR_COMPONENTINIT, KVERR_UNSUPPORTEDVERSION,
      KVERR_NOVIDEO, KVERR_FILERENAME, KVERR_NOTENOUGHAUDIO, KVERR_MAYBECORRUPT, KVERR_TOOMANYFILES,
      KVERR_FILEEXISTS, KVERR_UNSUPPORTEDFILETYPE, KVERR_STREAMCORRUPT, KVERR_STREAMOPEN, KVERR_STREAMCREATE,
      KVERR_STREAMREAD, KVERR_STREAMWRITE, KVERR_FILETOOLARGE, KVERR_FORMATPLUGININIT, KVERR_NOTENOUGHDATA,
      KVERR_FILEINPROJECT, KVERR_FILESHARING, KVERR_FILEACCESS, KVERR_PROJECTLINKINVALID,
      KVERR_PROJECTLINKMISSING, KVERR_NORIFF, KVERR_NOLIST, KVERR_ZEROCHUNK, KVERR_NEEDSUPDATE,
      KVERR_NEWERVERSION, KVERR_NODEVICES, KVERR_DEVICETIMEOUT, KVERR_MIXTIMEOUT, KVERR_PEAKACCESS,
      KVERR_NOTEMPLATE, KVERR_FILEINUSE, KVERR_CODECOPEN2, KVERR_NOVIDEOCODEC, KVERR_SAMPLERATEUNSUPPORTED,
      KVERR_NOPLUGINROOM, KVERR_PLUGINSNOTONTRACK, KVERR_PLUGINSMEDIATYPE, KVERR_DRMPROTECTED,
      KVERR_CODECRENDERSETTINGS, KVERR_INPUTCHANNELCOUNT, KVERR_FRAMESIZE, KVERR_COMMANDUNAVAILABLE,
      KVERR_READTOOSLOW, KVERR_PROJECTLINKSECURITY, KVERR_CRATELOGINIT, KVERR_PLUGINSNOTINSTALLED,
      KVERR_SHELLEXECUTE, KVERR_BANDWIDTH, KVERR_TEMPLATEAUDIOBITRATE, KVERR_TEMPLATEPEAKBITRATE, KVERR_IOCTL,
      KVERR_CDMARKERSQUANTIZED, KVERR_NEEDSADMIN, KVERR_TWAININIT, KVERR_NORENDERER, KVERR_TETHRATOOMANYTRACKS,
      KVERR_TETHRAWRITEPROTECTED, KVERR_TETHRATRANSFER, KVERR_TETHRACONVERT, KVERR_TETHRACOMMUNICATION,
      KVERR_TETHRANOMEDIA, KVERR_TETHRABUSY, KVERR_TETHRALP2, KVERR_TETHRAFULL, KVERR_DEVICENOTEXIST,
      KVERR_DEVICEINUSE, KVERR_INVALIDDEVICE, KVERR_NOMOREDEVICES, KVERR_WMNOAUDIOCODEC, KVERR_WMNOVIDEOCODEC,
      KVERR_WMNOMORESAMPLES, KVERR_WMINVALIDSTATE, KVERR_WMBADPROFILE};
  std::set<HRESULT> seen;
  for (HRESULT c : codes) {
    // The insert fails when two names stand for the same number, in which case one of them could
    // never get a text of its own.
    EXPECT_TRUE(seen.insert(c).second) << std::hex << c;
    LPCWSTR text = KvErrorHandler_GetHresultString(c);
    // Stops the test here, because building a string from a null pointer in the next step is
    // undefined.
    ASSERT_NE(text, nullptr) << std::hex << c;
    std::u16string s = text;
    EXPECT_GT(s.size(), 10u) << std::hex << c;
    EXPECT_EQ(s.substr(0, 2), u"\n\n") << std::hex << c;
  }
  // These two texts start directly with their words, so a caller that puts them after a sentence
  // gets no separating blank line from them.
  EXPECT_EQ(std::u16string(KvErrorHandler_GetHresultString(KVERR_CHAINPARTLYLOADED)).substr(0, 9), u"One or mo");
  EXPECT_EQ(std::u16string(KvErrorHandler_GetHresultString(KVERR_BADTEMPLATE)), u"The template is invalid.");
  // A code without an entry gives null, not an empty text. FormatReason is the one that turns this
  // into the "message missing" line.
  EXPECT_EQ(KvErrorHandler_GetHresultString(KVERR_BUFFERTOOSMALL), nullptr);
  EXPECT_EQ(std::u16string(KvErrorHandler_GetHresultString(KVERR_DISKFULL)),
            u"\n\nThe disk is full. Please free some space and try again.");
}

TEST(ErrorTableTest, UnknownCodesPrintTheirNumber) {
  // KVERR_FIRST is 0x8004e000, so adding 0xFE gives the 0x8004e0fe in the text.
  EXPECT_EQ(Reason(static_cast<HRESULT>(KVERR_FIRST + 0xFE)), u"\n\nError 0x8004e0fe (message missing)");
  // A code can have a name and still no entry; it then prints its number like an unknown one.
  EXPECT_EQ(Reason(KVERR_NOSPACE), u"\n\nError 0x8004e0c8 (message missing)");
}

TEST(ErrorTableTest, ReasonsAndSentencesTakeOutsideTextLiterally) {
  // The table's text has one "%s" for the file name. The "%s" inside the name must not be expanded
  // a second time.
  EXPECT_EQ(Reason(KVERR_FILEINUSE, u"100%s.wav"), u"\n\nThe file '100%s.wav' is in use by another operation.");
  WCHAR out[512];
  // The path carries both a printf format and a token in $(...) form; neither may be expanded when
  // it comes in as an argument.
  KvErrorHandler_FormatOperation(5, u"C:\\Songs\\50%d$(AppName).prj", out, 512);
  EXPECT_EQ(std::u16string(out), u"An error occurred while loading the project file C:\\Songs\\50%d$(AppName).prj.");
  // A number beyond the operation table yields the general sentence, and the null argument is
  // accepted.
  KvErrorHandler_FormatOperation(9999, nullptr, out, 512);
  EXPECT_EQ(std::u16string(out), u"An error occurred during the current operation.");
  // A pointer instead of a number supplies the sentence itself; its "%s" takes the argument, which
  // is not read as a format.
  KvErrorHandler_FormatOperation(reinterpret_cast<DWORD_PTR>(u"Own sentence %s."), u"%x", out, 512);
  EXPECT_EQ(std::u16string(out), u"Own sentence %x.");
}

TEST(ErrorTableTest, OperationTableIsComplete) {
  std::set<UINT> ids;
  // Each operation needs a string id of its own and a text that is not empty in the kernel's
  // language. A repeated id would give two operations the same sentence.
  for (DWORD op = 0; op < KVERR_OPERATIONCOUNT; ++op) {
    UINT id = KvErrorHandler_OperationStringId(op);
    EXPECT_TRUE(ids.insert(id).second) << op;
    EXPECT_NE(*KvGetString(KvKernelLang(), id), 0) << op;
  }
  // The ids do not follow the operation numbers: operation 51 has a lower id than operation 3.
  // They have to be looked up and cannot be computed from a base.
  EXPECT_EQ(KvErrorHandler_OperationStringId(3), 48113u);
  EXPECT_EQ(KvErrorHandler_OperationStringId(51), 48110u);
}

TEST(ErrorTableTest, Translations) {
  struct Case {
    DWORD error;
    // The result code expected for the Win32 error number before it, despite the member's name.
    // Several numbers may share one result, as 2 and 127 do, and 999 shows the general E_FAIL.
    HRESULT win32;
  } cases[] = {{0, S_OK}, {1, E_INVALIDARG}, {2, KVERR_NOTFOUND}, {127, KVERR_NOTFOUND}, {4, KVERR_TOOMANYFILES},
               {5, E_FAIL}, {14, E_OUTOFMEMORY}, {15, KVERR_INVALIDDEVICE}, {32, KVERR_FILESHARING},
               {112, KVERR_DISKFULL}, {80, KVERR_FILEEXISTS}, {110, KVERR_FILEOPEN}, {120, E_NOTIMPL},
               {123, KVERR_BADFILENAME}, {170, KVERR_BUSY}, {999, E_FAIL}};
  for (const Case& c : cases) EXPECT_EQ(KvErrorHandler_TranslateWin32Error(c.error), c.win32) << c.error;
  // CommDlgExtendedError gives 0 when the user simply cancels the dialog, so 0 must not turn into
  // an error.
  EXPECT_EQ(KvErrorHandler_TranslateCommDlgError(0), S_OK);
  EXPECT_EQ(KvErrorHandler_TranslateCommDlgError(0xFFFF), E_INVALIDARG);
  EXPECT_EQ(KvErrorHandler_TranslateCommDlgError(0x3001), E_OUTOFMEMORY);
  EXPECT_EQ(KvErrorHandler_TranslateCommDlgError(6), KVERR_RESOURCEMISSING);
  EXPECT_EQ(KvErrorHandler_TranslateCommDlgError(0x3002), KVERR_BADFILENAME);
  EXPECT_EQ(KvErrorHandler_TranslateCommDlgError(12), E_FAIL);
}

// Added tables are searched first, in the order added; there is room for 32.
TEST(ErrorTableTest, AddedTables) {
  // Static, so the entries stay valid after the test has ended while the table remains registered.
  static const tKVERRORENTRY first[] = {{static_cast<HRESULT>(KVERR_FIRST + 0x1F0), reinterpret_cast<DWORD_PTR>(u"first")}};
  // An entry's second value is either a text pointer or the number of a string resource. The 0x1F0
  // entry repeats the code of the first table on purpose, to show which one is found.
  static const tKVERRORENTRY second[] = {{static_cast<HRESULT>(KVERR_FIRST + 0x1F1), reinterpret_cast<DWORD_PTR>(u"second")},
                                         {static_cast<HRESULT>(KVERR_FIRST + 0x1F0), 48015}};
  ASSERT_EQ(KvErrorHandler_AddErrorTable(first, 1), 0);
  ASSERT_EQ(KvErrorHandler_AddErrorTable(second, 2), 0);
  EXPECT_EQ(std::u16string(KvErrorHandler_GetHresultString(static_cast<HRESULT>(KVERR_FIRST + 0x1F1))), u"second");
  // The first table added wins over a later one.
  EXPECT_EQ(std::u16string(KvErrorHandler_GetHresultString(static_cast<HRESULT>(KVERR_FIRST + 0x1F0))), u"first");
  // Starts at 2 for the tables added above. An empty table is accepted and still takes a place, so
  // the loop ends when the list is full.
  int added = 2;
  while (KvErrorHandler_AddErrorTable(nullptr, 0) == 0) ++added;
  EXPECT_EQ(added, KVERR_MAXADDEDTABLES);
  // A full list refuses with 1. It stays full for the rest of the process, so a test that adds
  // tables cannot run after this one.
  EXPECT_EQ(KvErrorHandler_AddErrorTable(first, 1), 1);
}

}  // namespace
