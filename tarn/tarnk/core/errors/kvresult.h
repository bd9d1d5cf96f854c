// The system's own result codes. Failures lie in 0x8004E000-0x8004E1FF,
// successes with a note in 0x0004E000-0x0004E0FF; callers test by sign.
// Each code's reason text lives in the kernel's error table.
#pragma once

#include "platform/types.h"

#define KV_RESULT(code) static_cast<HRESULT>(code##u)

// Passes a failure up to the caller. Successes go on, S_FALSE and the
// system's notes among them: a caller that must stop on S_FALSE says so.
#define KV_RETURN_IF_FAILED(expr)        \
  do {                                   \
    const HRESULT kvHrChecked_ = (expr); \
    if (FAILED(kvHrChecked_)) {          \
      return kvHrChecked_;               \
    }                                    \
  } while (0)

// Notes (successes).
#define KVS_RECOVERED KV_RESULT(0x0004E000)          // some content recovered from a damaged file
#define KVS_MEDIAMISSING KV_RESULT(0x0004E003)       // media files could not be located
#define KVS_NOTCONFIGURED KV_RESULT(0x0004E005)
#define KVS_STREAMNOTFOUND KV_RESULT(0x0004E007)
#define KVS_SOMESTREAMSFAILED KV_RESULT(0x0004E008)
#define KVS_PRESETSNOTLOADED KV_RESULT(0x0004E009)
#define KVS_FILERENAMED KV_RESULT(0x0004E00B)
#define KVS_FORMATINCONSISTENT KV_RESULT(0x0004E00C)
#define KVS_OLDERPROJECT KV_RESULT(0x0004E00E)
#define KVS_OTHERVERSIONPROJECT KV_RESULT(0x0004E010)
#define KVS_VIDEOCODECMISSING KV_RESULT(0x0004E006)
#define KVS_DEVICESREMAPPED KV_RESULT(0x0004E015)     // playback devices of the project were remapped
#define KVS_READERFOUNDOTHERNOTREADY KV_RESULT(0x0004E016)  // a reader was found while another was not ready
#define KVS_OLDPROJECTINEXACT KV_RESULT(0x0004E018)   // an older project could not be converted exactly
#define KVS_NOTHINGDONE KV_RESULT(0x0004E001)  // nothing was done: not enabled, nothing changed or nothing to do
#define KVS_SOMEOFFLINE KV_RESULT(0x0004E002)  // some media are offline
#define KVS_PEAKSVALID KV_RESULT(0x0004E00F)  // the peaks are valid already
#define KVS_NOTHINGTOPLAY KV_RESULT(0x0004E012)  // nothing to play in the span
#define KVS_MORETOPLAY KV_RESULT(0x0004E014)  // more events remain to play
#define KVS_NODRIVEACCESS KV_RESULT(0x0004E017)  // the CD drive nodes cannot be opened

// Failures.
#define KVERR_UNSUPPORTEDMEDIATYPE KV_RESULT(0x8004E000)
#define KVERR_NOTENABLED KV_RESULT(0x8004E001)
#define KVERR_DISKFULL KV_RESULT(0x8004E002)
#define KVERR_RESOURCESLOW KV_RESULT(0x8004E003)
#define KVERR_ALLOCATED KV_RESULT(0x8004E004)
#define KVERR_BUSY KV_RESULT(0x8004E005)
#define KVERR_FILECREATE KV_RESULT(0x8004E006)
#define KVERR_FILEOPEN KV_RESULT(0x8004E007)
#define KVERR_FILEREAD KV_RESULT(0x8004E008)
#define KVERR_FILEWRITE KV_RESULT(0x8004E009)
#define KVERR_NOTFOUND KV_RESULT(0x8004E00A)
#define KVERR_FILECORRUPT KV_RESULT(0x8004E00B)
#define KVERR_CANCELLED KV_RESULT(0x8004E00C)  // never shown as an error
#define KVERR_BADFILENAME KV_RESULT(0x8004E00D)
#define KVERR_RESOURCEMISSING KV_RESULT(0x8004E00E)
#define KVERR_WINDOWCREATE KV_RESULT(0x8004E00F)
#define KVERR_DRIVEROPEN KV_RESULT(0x8004E010)
#define KVERR_CODECOPEN KV_RESULT(0x8004E011)
#define KVERR_CODECCONVERT KV_RESULT(0x8004E012)
#define KVERR_DEVICEUNAVAILABLE KV_RESULT(0x8004E015)
#define KVERR_UNSUPPORTEDFORMAT KV_RESULT(0x8004E016)
#define KVERR_EXCEPTION KV_RESULT(0x8004E017)
#define KVERR_FILEDELETE KV_RESULT(0x8004E019)
#define KVERR_NOAUDIO KV_RESULT(0x8004E01A)
#define KVERR_COMPONENTINIT KV_RESULT(0x8004E01B)
#define KVERR_UNSUPPORTEDVERSION KV_RESULT(0x8004E01C)
#define KVERR_NOVIDEO KV_RESULT(0x8004E01D)
#define KVERR_FILERENAME KV_RESULT(0x8004E020)
#define KVERR_NOTENOUGHAUDIO KV_RESULT(0x8004E023)
#define KVERR_MAYBECORRUPT KV_RESULT(0x8004E025)
#define KVERR_TOOMANYFILES KV_RESULT(0x8004E026)
#define KVERR_FILEEXISTS KV_RESULT(0x8004E032)
#define KVERR_UNSUPPORTEDFILETYPE KV_RESULT(0x8004E033)
#define KVERR_STREAMCORRUPT KV_RESULT(0x8004E035)
#define KVERR_STREAMOPEN KV_RESULT(0x8004E036)
#define KVERR_STREAMCREATE KV_RESULT(0x8004E037)
#define KVERR_STREAMREAD KV_RESULT(0x8004E038)
#define KVERR_STREAMWRITE KV_RESULT(0x8004E039)
#define KVERR_FILETOOLARGE KV_RESULT(0x8004E03A)
#define KVERR_BUFFERTOOSMALL KV_RESULT(0x8004E03C)  // no text in the error table
#define KVERR_FORMATPLUGININIT KV_RESULT(0x8004E047)
#define KVERR_NOTENOUGHDATA KV_RESULT(0x8004E050)
#define KVERR_FILEINPROJECT KV_RESULT(0x8004E051)
#define KVERR_FILESHARING KV_RESULT(0x8004E05A)
#define KVERR_FILEACCESS KV_RESULT(0x8004E05B)
#define KVERR_PROJECTLINKINVALID KV_RESULT(0x8004E05D)
#define KVERR_PROJECTLINKMISSING KV_RESULT(0x8004E05E)
#define KVERR_NORIFF KV_RESULT(0x8004E080)
#define KVERR_NOLIST KV_RESULT(0x8004E081)
#define KVERR_ZEROCHUNK KV_RESULT(0x8004E082)
#define KVERR_NEEDSUPDATE KV_RESULT(0x8004E083)
#define KVERR_NEWERVERSION KV_RESULT(0x8004E089)
#define KVERR_NODEVICES KV_RESULT(0x8004E0A0)
#define KVERR_DEVICETIMEOUT KV_RESULT(0x8004E0A1)
#define KVERR_MIXTIMEOUT KV_RESULT(0x8004E0A2)
#define KVERR_PEAKACCESS KV_RESULT(0x8004E0A3)
#define KVERR_NOTEMPLATE KV_RESULT(0x8004E0A5)
#define KVERR_BADTEMPLATE KV_RESULT(0x8004E0AF)
#define KVERR_NOTANARCHIVE KV_RESULT(0x8004E0B0)  // no text in the error table
#define KVERR_NOSPACE KV_RESULT(0x8004E0C8)       // no text in the error table
#define KVERR_FILEINUSE KV_RESULT(0x8004E165)
#define KVERR_FILEREADONLY KV_RESULT(0x8004E16D)  // the file is read-only

// Failures beyond the error table.
#define KVERR_FIRST KV_RESULT(0x8004E000)  // the system's failures lie in KVERR_FIRST..KVERR_LAST
#define KVERR_LAST KV_RESULT(0x8004E1FF)
#define KVERR_MEMORYFREE KV_RESULT(0x8004E018)  // memory could not be given back
#define KVERR_READTIMEOUT KV_RESULT(0x8004E02C)  // a read, or a wait for a device, did not complete in time
#define KVERR_MIDIFILEDAMAGED KV_RESULT(0x8004E041)  // a MIDI file's chunks are damaged
#define KVERR_MIDIFILEFORMAT KV_RESULT(0x8004E042)  // a MIDI file of a format we do not read
#define KVERR_FILELOCKED KV_RESULT(0x8004E086)  // a file is locked by another user
#define KVERR_NOSYNTHDRIVERS KV_RESULT(0x8004E087)  // no soft-synth drivers are installed
#define KVERR_DUPLICATE KV_RESULT(0x8004E0A9)  // an item is already in its pool
#define KVERR_MEDIALOCKED KV_RESULT(0x8004E0AA)  // a media is locked while in use
#define KVERR_NOSESSIONNOTICES KV_RESULT(0x8004E0D4)  // session notices are not available
#define KVERR_NETREADFIRST KV_RESULT(0x8004E143)  // net readers' own failures run from here
#define KVERR_NETREADLAST KV_RESULT(0x8004E145)  // to here; their meaning lies with the readers
#define KVERR_RMIDUNSUPPORTED KV_RESULT(0x8004E164)  // a MIDI file in a RIFF wrapper cannot be saved

// Failures of the CD layer and of the disc burning above it.
#define KVERR_NOCDTRACK KV_RESULT(0x8004E055)  // no audio track of the disc to act on
#define KVCD_E_WRITEFAILED KVERR_NOTANARCHIVE  // the recorder refused a write (the code is shared)
#define KVCD_E_UNDERRUN KV_RESULT(0x8004E0B1)  // the recorder ran out of data
#define KVCD_E_NOTSUPPORTED KV_RESULT(0x8004E0B2)  // the recorder cannot write this kind
#define KVCDX_E_NOTCONTINUED KV_RESULT(0x8004E0B3)  // the user chose not to go on after a notice
#define KVCD_E_NOSPACE KV_RESULT(0x8004E0BF)  // not enough free sectors
#define KVCD_E_DVDMEDIUM KV_RESULT(0x8004E0C1)  // DVD medium for audio or Video CD
#define KVCD_E_NOPORT KV_RESULT(0x8004E0C3)  // the recorder's port is not available
#define KVCD_E_NOTREADY KV_RESULT(0x8004E0C9)  // no disc became ready in time
#define KVCD_E_DISCCLOSED KV_RESULT(0x8004E0CA)  // disc closed, or not empty when it must be
#define KVCD_E_NOTRACKS KV_RESULT(0x8004E0CE)  // a TOC without tracks, or a missing track
#define KVDVD_E_NOTPREPARED KV_RESULT(0x8004E701)  // a DVD layout asked for before it was prepared; beyond KVERR_LAST

// Failures the publishing and net-media components answer.
#define KVERR_NOPUBLISHSITES KV_RESULT(0x8004E0AE)  // no publishing sites are available
#define KVERR_NOMEDIASITES KV_RESULT(0x8004E0B1)    // no media sites are available (the code is shared)
#define KVERR_NOINTERNET KV_RESULT(0x8004E0EC)      // no internet connection was found
#define KVERR_URLOPEN KV_RESULT(0x8004E0ED)         // an internet address could not be opened
#define KVERR_NOSERVER KV_RESULT(0x8004E0F5)        // the server could not be reached

// Further failures of the error table.
#define KVERR_CODECOPEN2 KV_RESULT(0x8004E01E)
#define KVERR_NOVIDEOCODEC KV_RESULT(0x8004E01F)
#define KVERR_SAMPLERATEUNSUPPORTED KV_RESULT(0x8004E028)
#define KVERR_NOPLUGINROOM KV_RESULT(0x8004E02E)
#define KVERR_PLUGINSNOTONTRACK KV_RESULT(0x8004E02F)
#define KVERR_PLUGINSMEDIATYPE KV_RESULT(0x8004E030)
#define KVERR_CHAINPARTLYLOADED KV_RESULT(0x8004E031)  // its text asks whether to load the rest
#define KVERR_DRMPROTECTED KV_RESULT(0x8004E034)
#define KVERR_CODECRENDERSETTINGS KV_RESULT(0x8004E03B)
#define KVERR_INPUTCHANNELCOUNT KV_RESULT(0x8004E03D)
#define KVERR_FRAMESIZE KV_RESULT(0x8004E03E)
#define KVERR_COMMANDUNAVAILABLE KV_RESULT(0x8004E045)
#define KVERR_READTOOSLOW KV_RESULT(0x8004E054)
#define KVERR_PROJECTLINKSECURITY KV_RESULT(0x8004E05C)
#define KVERR_CRATELOGINIT KV_RESULT(0x8004E05F)
#define KVERR_PLUGINSNOTINSTALLED KV_RESULT(0x8004E084)
#define KVERR_SHELLEXECUTE KV_RESULT(0x8004E0A6)
#define KVERR_BANDWIDTH KV_RESULT(0x8004E0A8)
#define KVERR_TEMPLATEAUDIOBITRATE KV_RESULT(0x8004E0AB)
#define KVERR_TEMPLATEPEAKBITRATE KV_RESULT(0x8004E0B4)
#define KVERR_IOCTL KV_RESULT(0x8004E0C5)
#define KVERR_CDMARKERSQUANTIZED KV_RESULT(0x8004E109)
#define KVERR_NEEDSADMIN KV_RESULT(0x8004E142)
#define KVERR_TWAININIT KV_RESULT(0x8004E162)
#define KVERR_NORENDERER KV_RESULT(0x8004E163)
#define KVERR_TETHRATOOMANYTRACKS KV_RESULT(0x8004E17C)
#define KVERR_TETHRAWRITEPROTECTED KV_RESULT(0x8004E17D)
#define KVERR_TETHRATRANSFER KV_RESULT(0x8004E17E)
#define KVERR_TETHRACONVERT KV_RESULT(0x8004E17F)
#define KVERR_TETHRACOMMUNICATION KV_RESULT(0x8004E180)
#define KVERR_TETHRANOMEDIA KV_RESULT(0x8004E181)
#define KVERR_TETHRABUSY KV_RESULT(0x8004E182)
#define KVERR_TETHRALP2 KV_RESULT(0x8004E183)
#define KVERR_TETHRAFULL KV_RESULT(0x8004E184)

// Standard device and Windows Media codes that have texts in the table.
#define KVERR_DEVICENOTEXIST KV_RESULT(0x80040037)
#define KVERR_DEVICEINUSE KV_RESULT(0x80040964)
#define KVERR_INVALIDDEVICE KV_RESULT(0x800404B0)
#define KVERR_NOMOREDEVICES KV_RESULT(0x800404E0)
#define KVERR_WMNOAUDIOCODEC KV_RESULT(0xC00D0BC2)
#define KVERR_WMNOVIDEOCODEC KV_RESULT(0xC00D0BC4)
#define KVERR_WMNOMORESAMPLES KV_RESULT(0xC00D0BCF)
#define KVERR_WMINVALIDSTATE KV_RESULT(0xC00D002B)
#define KVERR_WMBADPROFILE KV_RESULT(0xC00D0BC6)
#define KVERR_STGCANTSAVE KV_RESULT(0x80030103)

// Names that say what a shared code means where one subsystem returns it.
#define KVOPENJOB_E_NOAUDIO KVERR_FILEOPEN  // an open job found no audio to open
#define KVREADER_E_NOREADER KVERR_PEAKACCESS  // no reader serves the request
#define KVPAYLOAD_BADSIZE KVERR_NEEDSUPDATE  // a stored record's size does not match its kind
#define KVPAYLOAD_BADVERSION KVERR_UNSUPPORTEDFORMAT  // a stored record of a version we do not read
#define KVPAYLOAD_BADTAG KVERR_UNSUPPORTEDVERSION  // a chunk tag where another was due
#define KVPAYLOAD_BADITEMTAG KVERR_NOTANARCHIVE  // an item tag or version inside a record we do not know
#define KVPROJFILE_NOTPROJECT KVERR_FILEREAD  // the file is not a project
#define KVPROJOLD_E_NOROOM KVERR_FILECREATE  // no room for what an older project converts to
#define KVRENDER_S_NOTHING KVS_NOTHINGDONE  // nothing to render
#define KVRENDER_E_NOTHING KVERR_NOTENABLED  // nothing to render where a caller asked for a file
#define KVRENDER_E_FORMAT KVERR_NOTENABLED  // a format beyond what rendering offers
#define KVUNDO_S_NOTE KVS_SOMEOFFLINE  // an undo record holds a note
#define KVZIPPROJ_E_UNSAFENAME KVERR_NOTANARCHIVE  // an archived name that would leave its folder
#define KVJOB_S_CONTINUE_ON_GUI KVS_SOMEOFFLINE  // a job asks to finish on the window thread
#define KVOPEN_S_NOTHANDLED KVS_READERFOUNDOTHERNOTREADY  // an open step passes the file on
#define KVARCHIVE_ANSWER_PENDING KVERR_NOTENOUGHDATA  // an archive question is not answered yet
#define KVERR_PREROLLFAILED KVERR_DEVICETIMEOUT  // the devices did not preroll in time
#define KVERR_ABORTREQUESTED KVERR_MIXTIMEOUT  // the transport was asked to abort
#define KVCOPY_S_NOMEDIA KVS_NOTHINGDONE  // nothing to copy
#define KVS_ZUVA_NOMORE KVS_NOTHINGDONE  // an enumeration has no more items
#define KVGROOVE_NOTINPERIOD KVERR_NOTFOUND  // no groove point within the period
#define KVMEDIA_LAYOUTCHANGED KVERR_FILECORRUPT  // a media's streams are not laid out as recorded
