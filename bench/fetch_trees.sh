#!/usr/bin/env bash
# Fetches the code bases that ranked search is measured on (bench/ranked_dev.js) and unpacks each
# into DIR/<name>/, as a project's root the way a user has it: tests, docs and examples stay in
# when the package ships them. Every version is pinned, so the expected answers in the sets keep
# pointing at the same files and definitions.
#
# Usage: bash bench/fetch_trees.sh DIR
#
# DIR/<name>/.ready marks a finished tree (one being fetched is built in DIR/.<name>.part and
# moved in whole); DIR/.all-ready marks a finished run. A second run skips the trees already ready.
# Needs root for apt-get (Debian packages are downloaded and unpacked, never installed), plus npm,
# pip, go, mvn and unzip. The three older trees (Go's and Python's libraries, Linux) are not here:
# Debian's golang-1.19-src and python3.11 install them, bench/grep_bench.py unpacks Linux.
#
# The trees, and why each is there:
#   rust-std   Rust: the standard library (Debian rust-src 1.63, its library/ folder: core,
#              alloc, std, with their tests and benches). Traits, impl blocks, macros.
#   tokio      Rust: an async runtime crate (Debian librust-tokio-dev 1.24.2, the crate as
#              published, Debian's packaging notes dropped). A library of a different shape than std: runtime, io, sync, net.
#   jdk        Java: the JDK class library, java.base and java.net.http from Debian
#              openjdk-17-source's src.zip. Large classes, deep packages, javadoc everywhere.
#   effect     TypeScript: effect 3.12.0 from npm, its src/ (the compiled dist/ is dropped, a
#              checkout holds none). Functional style: `export const map = dual(...)`, most
#              definitions are consts in internal/ re-exported by a top-level module.
#   fastify    JavaScript: fastify 4.28.1 from npm, which ships lib/ with test/, docs/, examples/
#              and types/. A web framework: routes, hooks, plugins, schemas.
#   leveldb    C++: Debian's leveldb 1.23 source (tests, benchmarks, docs). Classes, headers
#              beside sources, a storage engine's architecture (log, memtable, compaction).
#   sinatra    Ruby: Debian's ruby-sinatra 3.0.5 source, with rack-protection, sinatra-contrib
#              and their specs. A DSL-heavy web framework.
#   monolog    PHP: Debian's php-monolog 2.9.1 source (src/, tests/, doc/). Interfaces,
#              handlers, formatters, namespaces.
#   okhttp     Kotlin: OkHttp 4.12.0's sources jar from Maven Central. Interceptor chains,
#              connection pooling, caching.
#   penlight   Lua: Debian's lua-penlight 1.13.1 source (lua/pl, tests, docs, examples). Module
#              tables and functions assigned into them.
#   bash-completion  Bash: Debian's bash-completion 2.11 source. Shell functions, hundreds of
#              completion scripts, a Python test suite beside them.
#   flask      Python: Flask 2.3.3's sdist from PyPI (src/, tests/, docs/, examples/).
#   requests   Python: requests 2.31.0's sdist from PyPI (with tests/ and docs/).
#   gin        Go: github.com/gin-gonic/gin v1.9.1 from the module proxy, tests included.
#   cobra      Go: github.com/spf13/cobra v1.8.0 from the module proxy, tests and docs included.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
mkdir -p "$1"
DIR=$(cd "$1" && pwd)

APT_UPDATED=
apt_update_once() {
  if [ -z "$APT_UPDATED" ]; then
    apt-get update -qq
    APT_UPDATED=1
  fi
}

# Debian source packages need deb-src lines, which the images here do not have: the same
# archives as the machine's own deb lines (its debian.sources), for sources.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/nuvra-bench-deb-src.sources
  if [ ! -f "$list" ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list"
    APT_UPDATED=
  fi
  apt_update_once
}

# A binary package's files, unpacked without installing it: deb_unpack PKG=VERSION INTO
deb_unpack() {
  apt_update_once
  (cd "$2" && apt-get download -qq -o APT::Sandbox::User=root "$1" && dpkg-deb -x ./*.deb root && rm -f ./*.deb)
}

# A source package unpacked with its patches applied, its packaging folder dropped:
# deb_source PKG=VERSION INTO; prints the unpacked folder.
deb_source() {
  ensure_deb_src
  (cd "$2" && apt-get source -qq -o APT::Sandbox::User=root "$1" >&2)
  local src
  src=$(find "$2" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  rm -rf "$src/debian" "$src/.pc"
  echo "$src"
}

npm_unpack() { # npm_unpack NAME@VERSION INTO
  (cd "$2" && npm pack --silent "$1" > /dev/null && tar xzf ./*.tgz && rm -f ./*.tgz)
}

pypi_sdist() { # pypi_sdist NAME==VERSION INTO
  (cd "$2" && pip download -q --no-deps --no-binary :all: -d . "$1" && tar xzf ./*.tar.gz && rm -f ./*.tar.gz)
}

maven_sources() { # maven_sources GROUP:ARTIFACT:VERSION INTO: the artifact's sources jar, unpacked
  mvn -q -B dependency:copy "-Dartifact=$1:jar:sources" "-DoutputDirectory=$2/jar" >&2
  mkdir "$2/tree"
  unzip -q "$2"/jar/*.jar -d "$2/tree"
}

go_module() { # go_module MODULE@VERSION INTO: copies the module's folder from the module cache
  local dir
  dir=$(cd "$2" && GOFLAGS=-mod=mod go mod download -json "$1" | sed -n 's/^\s*"Dir": "\(.*\)",$/\1/p')
  cp -r "$dir" "$2/module"
  chmod -R u+w "$2/module"
}

fetch_rust-std() {
  deb_unpack rust-src=1.63.0+dfsg1-2 "$1"
  mv "$1/root/usr/lib/rustlib/src/rust/library" "$1/tree"
}

fetch_tokio() {
  deb_unpack librust-tokio-dev=1.24.2-1 "$1"
  mv "$1/root/usr/share/cargo/registry/tokio-1.24.2" "$1/tree"
  rm -rf "$1/tree/debian"
}

fetch_jdk() {
  deb_unpack openjdk-17-source=17.0.21.1+2-1~deb12u1 "$1"
  mkdir "$1/tree"
  unzip -q "$1/root/usr/lib/jvm/openjdk-17/lib/src.zip" 'java.base/*' 'java.net.http/*' -d "$1/tree"
}

fetch_effect() {
  npm_unpack effect@3.12.0 "$1"
  mv "$1/package" "$1/tree"
  rm -rf "$1/tree/dist"
}

fetch_fastify() {
  npm_unpack fastify@4.28.1 "$1"
  mv "$1/package" "$1/tree"
}

fetch_leveldb() { mv "$(deb_source leveldb=1.23-4 "$1")" "$1/tree"; }
fetch_sinatra() { mv "$(deb_source ruby-sinatra=3.0.5-3+deb12u1 "$1")" "$1/tree"; }
fetch_monolog() { mv "$(deb_source php-monolog=2.9.1-1 "$1")" "$1/tree"; }
fetch_penlight() { mv "$(deb_source lua-penlight=1.13.1-3 "$1")" "$1/tree"; }
fetch_bash-completion() { mv "$(deb_source bash-completion=1:2.11-6 "$1")" "$1/tree"; }

fetch_okhttp() { maven_sources com.squareup.okhttp3:okhttp:4.12.0 "$1"; }

fetch_flask() {
  pypi_sdist flask==2.3.3 "$1"
  mv "$1/flask-2.3.3" "$1/tree"
}

fetch_requests() {
  pypi_sdist requests==2.31.0 "$1"
  mv "$1/requests-2.31.0" "$1/tree"
}

fetch_gin() {
  go_module github.com/gin-gonic/gin@v1.9.1 "$1"
  mv "$1/module" "$1/tree"
}

fetch_cobra() {
  go_module github.com/spf13/cobra@v1.8.0 "$1"
  mv "$1/module" "$1/tree"
}

TREES=(rust-std tokio jdk effect fastify leveldb sinatra monolog okhttp penlight bash-completion flask requests gin cobra)

for name in "${TREES[@]}"; do
  if [ -f "$DIR/$name/.ready" ]; then
    continue
  fi
  echo "fetching $name" >&2
  part="$DIR/.$name.part"
  rm -rf "$part" "${DIR:?}/$name"
  mkdir -p "$part"
  "fetch_$name" "$part"
  touch "$part/tree/.ready"
  mv "$part/tree" "$DIR/$name"
  rm -rf "$part"
done
touch "$DIR/.all-ready"
