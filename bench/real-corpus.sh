#!/usr/bin/env bash
# The real-document corpus of the merge and split benchmarks: the PDF manuals
# that Debian's texlive-latex-base-doc package ships for LaTeX itself (89
# files, 2,394 pages, 37 MB, made by pdfTeX with hyperref: deep outlines,
# named destinations, thousands of internal links, one manual of 1,221 pages
# and some 90,000 objects). Installs the package when it is missing and
# prints the files' paths, one a line, in name order. Nothing is copied or
# kept in the project.
set -euo pipefail
package=texlive-latex-base-doc
folder=/usr/share/doc/texlive-doc/latex/base
if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$package" >&2
fi
find "$folder" -maxdepth 1 -name '*.pdf' | LC_ALL=C sort
