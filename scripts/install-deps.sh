#!/usr/bin/env bash
# Installs what the builds and the test tiers need; skips what is already there.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake g++ libgtest-dev libbenchmark-dev \
         g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
         wine64 xvfb xdotool imagemagick locales file clang libclang-rt-14-dev gcovr fd-find ccache; do
  have_pkg "$p" || need+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "generating ja_JP.UTF-8"
  if [ -f /etc/locale.gen ] && grep -q 'ja_JP.UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
  fi
fi

# The shipped exe is 32-bit and this kernel runs no 32-bit code: 32-bit Wine
# runs under qemu's user-mode emulation, started by the kernel through
# binfmt_misc. qemu before 9 spends minutes in every emulated Wine process
# (its guest mmap bookkeeping); 9 and later take seconds, so bookworm takes
# qemu from its backports. Nothing here is fatal: without it the 32-bit tier
# says why and is skipped.
qemu_major() {
  local v
  v=$(/usr/bin/qemu-i386 --version 2>/dev/null | sed -nE '1s/.*version ([0-9]+)\..*/\1/p')
  echo "${v:-0}"
}

setup_wine32() {
  local codename
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "wine32: adding the i386 architecture"
    $SUDO dpkg --add-architecture i386 || return 1
    $SUDO apt-get update -qq || return 1
  fi
  if [ "$(qemu_major)" -lt 9 ]; then
    local from=()
    if [ "$codename" = bookworm ]; then
      local list=/etc/apt/sources.list.d/drovikscan-backports.sources
      if [ ! -f "$list" ]; then
        echo "wine32: adding bookworm-backports for qemu 9 or later ($list)"
        printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' \
          'Suites: bookworm-backports' 'Components: main' \
          'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $SUDO tee "$list" >/dev/null
        $SUDO apt-get update -qq || return 1
      fi
      from=(-t bookworm-backports)
    fi
    echo "wine32: installing qemu-user ${from[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      "${from[@]}" qemu-user >/dev/null || return 1
    [ "$(qemu_major)" -ge 9 ] || { echo "wine32: qemu-i386 is older than 9"; return 1; }
  fi
  if ! have_pkg wine32:i386; then
    echo "wine32: installing wine32:i386"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      wine32:i386 >/dev/null || return 1
  fi

  local binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/register" ]; then
    echo "wine32: mounting binfmt_misc"
    $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
  fi
  # Another package may have registered qemu-i386 with an older interpreter.
  local entry=$binfmt/qemu-i386
  if [ -e "$entry" ] && ! grep -qx 'interpreter /usr/bin/qemu-i386' "$entry"; then
    echo "wine32: replacing the qemu-i386 binfmt entry ($(sed -n 's/^interpreter //p' "$entry"))"
    echo -1 | $SUDO tee "$entry" >/dev/null || return 1
  fi
  if [ ! -e "$entry" ]; then
    echo "wine32: registering /usr/bin/qemu-i386 for 32-bit x86 ELF files"
    # ELF class 32, little-endian, executable or shared object, machine 3 (i386).
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
      | $SUDO tee "$binfmt/register" >/dev/null || return 1
  fi
  if ! grep -qx enabled "$entry"; then
    echo "wine32: enabling the qemu-i386 binfmt entry"
    echo 1 | $SUDO tee "$entry" >/dev/null || return 1
  fi
}

if [ "$(uname -m)" = x86_64 ]; then
  setup_wine32 || echo "wine32: not set up (see above); the 32-bit tier will be skipped"
fi
