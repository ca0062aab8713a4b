#!/usr/bin/env bash
# Writes a manual page from its template and the program's own --help, so that the page never
# tells other options or commands than the program: the help's usage line is left out (the template
# has the synopsis), its "Name:" lines become sections and its terms tagged paragraphs. The page is
# compressed as Debian wants it, without a name or time stamp inside.
#   manpage.sh PROGRAM TEMPLATE OUTPUT.gz VERSION
set -euo pipefail
program=$1
template=$2
output=$3
version=$4

help=$("$program" --help)
body=$(awk '
  function text(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    if (s ~ /^[.'"'"']/) s = "\\&" s
    return s
  }
  NR == 1 && /^Usage:/ { next }
  /^$/ { next }
  /^[^ ].*:$/ { print ".SH " toupper(substr($0, 1, length($0) - 1)); next }
  /^  [^ ]/ {
    line = substr($0, 3)
    term = line
    rest = ""
    if (match(line, /  +/)) {
      term = substr(line, 1, RSTART - 1)
      rest = substr(line, RSTART + RLENGTH)
    }
    print ".TP"
    print "\\fB" text(term) "\\fR"
    if (rest != "") print text(rest)
    next
  }
  { sub(/^ +/, ""); print text($0) }
' <<<"$help")

tmp="$output.tmp"
# Through the environment, which awk takes as it is (-v would read the page's backslashes as escapes).
body=$body awk -v version="$version" '
  $0 == "@HELP@" { print ENVIRON["body"]; next }
  { gsub(/@VERSION@/, version); print }
' "$template" | gzip -9n >"$tmp"
mv "$tmp" "$output"
