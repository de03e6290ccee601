'use strict';
// Code written for another platform than this machine's: a file whose name ends in an operating
// system or an architecture (Go's own rule: file_windows.go, sha1block_arm64.go,
// gcc_darwin_arm64.c), what lies under a directory arch/<name>/ (the Linux tree's
// arch/alpha/boot/main.c), and what lies under a directory of Windows sources (src/win/,
// win32/, windows/). Of a generic definition and its variants, a search wants the generic
// one or the one this machine runs, not another platform's.
const SYSTEMS = 'aix android darwin dragonfly freebsd hurd illumos ios js linux nacl netbsd openbsd plan9 solaris windows zos';
const ARCHITECTURES =
  '386 amd64 amd64p32 arm armbe arm64 arm64be loong64 mips mipsle mips64 mips64le mips64p32 mips64p32le ppc ppc64 ppc64le riscv riscv64 s390 s390x sparc sparc64 wasm';
const PLATFORM = new Set(`${SYSTEMS} ${ARCHITECTURES}`.split(' '));

// This machine's names, in the spellings that file and directory names use.
const HOST_SYSTEM = { win32: 'windows', sunos: 'solaris' }[process.platform] ?? process.platform;
const HOST_ARCHITECTURE = {
  x64: ['amd64', 'x86'],
  ia32: ['386', 'x86'],
  arm64: ['arm64'],
  arm: ['arm'],
  ppc64: ['ppc64le', 'ppc64', 'powerpc'],
  s390x: ['s390x', 's390'],
  riscv64: ['riscv64', 'riscv'],
  loong64: ['loong64', 'loongarch'],
  mips: ['mips'],
  mipsel: ['mipsle', 'mips'],
}[process.arch] ?? [process.arch];
const HOST = new Set([HOST_SYSTEM, ...HOST_ARCHITECTURE]);

// Directories of one system's sources, by the names projects give them. Only Windows's: other
// systems' names are also those of code for them on any machine (drivers/android/).
const SYSTEM_DIRECTORIES = new Map([
  ['win', 'windows'],
  ['win32', 'windows'],
  ['win64', 'windows'],
  ['windows', 'windows'],
]);

const PLATFORM_COST = 6; // of a definition's score, when its file is for another platform

/**
 * The other platform that a file is written for, or null (for every platform, or this
 * machine's): an arch/ directory's child, a directory of one system's sources, or a file
 * name's last "_" parts (file_windows,
 * zerrors_linux_amd64). `names` are the lower-cased names along its path from the project's
 * root, the file's last, less its extension.
 */
function otherPlatformOf(names) {
  const arch = names.indexOf('arch');
  if (arch !== -1 && arch < names.length - 2) return HOST.has(names[arch + 1]) ? null : names[arch + 1];
  for (let i = 0; i < names.length - 1; i++) {
    const system = SYSTEM_DIRECTORIES.get(names[i]);
    if (system !== undefined) return HOST.has(system) ? null : system;
  }
  const parts = names[names.length - 1].split('_');
  const named = parts.slice(1).slice(-2).filter((part) => PLATFORM.has(part));
  return named.find((part) => !HOST.has(part)) ?? null;
}

module.exports = { otherPlatformOf, PLATFORM_COST };
