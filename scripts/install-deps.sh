#!/usr/bin/env bash
# Installs every Debian 12 package that building and testing TARN needs.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache git
  # libraries the system uses
  zlib1g-dev libpng-dev libjpeg-dev libasound2-dev libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # free fonts metric-compatible with the Windows faces GDI text asks for
  fonts-liberation2
  # the sanitized test build and the libFuzzer targets
  clang
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev libcairo2-dev
  # outside stretchers the loop benchmark compares against
  librubberband-dev libsoundtouch-dev
  # outside tools that judge the system's output in tests
  sox libsox-fmt-all sndfile-programs zip unzip python3 imagemagick xorriso
  # the onset detector that beat detection is compared with
  aubio-tools
  # judges of the picture loaders and savers
  libjpeg-turbo-progs pngcheck
  # ALSA's tools (aconnect, aplaymidi) for the sequencer test
  alsa-utils
  # a virtual X display and injected X input for the window backend test
  xvfb xdotool
  # the pointer's image, read from the X server by the program's display tests
  libx11-dev libxfixes-dev
  # the desktop clipboard's other side in the clipboard test
  xclip
  # opens help pages and web addresses in the user's browser
  xdg-utils
  # judges the desktop launcher the build writes; xprop reads the windows'
  # hints in the program's display tests
  desktop-file-utils x11-utils
  # log-in notices from logind over the system D-Bus
  libsystemd-dev
  # XML documents read through libxml2; xmllint judges the files written
  libxml2-dev libxml2-utils
  # lays out the local HTML pages the web browser control shows
  liblitehtml-dev
  # device notices (discs put in or ejected, cameras) from libudev's monitor
  libudev-dev
  # reference sample-rate converters the resampler benchmark measures beside ours
  libsoxr-dev libsamplerate0-dev
  # the peaks benchmark reads its file in process with libsndfile as its anchor;
  # numpy regenerates the sample kernels' golden vectors
  libsndfile1-dev python3-numpy
  # PIL, numpy (above) and ImageMagick's resizer for the picture scalers' tests and benchmark
  python3-pil libmagickcore-6.q16-dev
  # installed LADSPA effects the effect chains present, their reference host
  # (applyplugin) and libsox, whose chains the effect chain benchmark measures beside ours
  ladspa-sdk cmt libsox-dev
  # scipy's filter design judges the LFE low-pass of the playback mixer
  python3-scipy
  # mido parses the MIDI messages the plug-in event conversions produce
  python3-mido
  # timidity with Debian's GM SoundFont renders recorded MIDI files for the recording test
  timidity fluid-soundfont-gm
  # the software synthesizer of the DLS instrument (DLS files through
  # libinstpatch) and its command line, the reference renderer of its tests
  libfluidsynth-dev fluidsynth
  # installed VST2 effects the VST wrapper presents in effect chains, and
  # instruments (dpf's Nekobi and Kars, ZynAddSubFX) the instrument host plays
  dpf-plugins-vst zynaddsubfx-vst
  # the CD layer writes through libburn and reads through libcdio; cd-info,
  # cuetools, cdrdao and bchunk judge the image drives' BIN/CUE/TOC images
  libburn-dev libcdio-dev libcdio-paranoia-dev libcdio-utils cd-paranoia cdrdao bchunk cuetools
  # readers that judge the disc images the CD library builds: ISO 9660 and
  # Joliet (pycdlib, isoinfo, 7z), UDF (udfinfo), Video CD (vcd-info), DVD-Video
  python3-pycdlib genisoimage udftools 7zip vcdimager dvdauthor lsdvd
  # video files read and written through FFmpeg, and the programs that judge them
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  # WinINet's internet calls over libcurl
  libcurl4-openssl-dev
  # the sanitizer builds link with lld: half the CPU time of the default linker
  lld
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
