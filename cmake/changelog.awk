# Turns CHANGELOG.md into the Debian changelog of the package or into the
# <release> elements of the AppStream metadata. Released sections only: a
# heading "## VERSION (YYYY-MM-DD)" begins one, its "- " items (continued on
# lines indented by blanks) are its changes; "## Unreleased" is left out.
#   awk -v format=debian -v package=NAME -v maintainer='NAME <MAIL>' -f changelog.awk CHANGELOG.md
#   awk -v format=appstream -f changelog.awk CHANGELOG.md
function plain(text) {
  gsub(/`/, "", text)
  return text
}
function xml(text) {
  text = plain(text)
  gsub(/&/, "\\&amp;", text)
  gsub(/</, "\\&lt;", text)
  gsub(/>/, "\\&gt;", text)
  return text
}
# Debian's layout: "  * " before an item, four blanks before each of its
# further lines, none longer than 79 columns.
function wrapped(text,    words, count, i, line, result) {
  count = split(text, words, / +/)
  line = "  *"
  for (i = 1; i <= count; i++) {
    if (length(line) + 1 + length(words[i]) > 79 && line != "  *" && line != "   ") {
      result = result line "\n"
      line = "   "
    }
    line = line " " words[i]
  }
  return result line
}
function rfc2822(day,    command, result) {
  command = "date -u -R -d " day
  command | getline result
  close(command)
  return result
}
function end_item() {
  if (item == "") return
  if (format == "appstream") {
    printf "          <li>%s</li>\n", xml(item)
  } else {
    print wrapped(plain(item))
  }
  item = ""
}
function end_release() {
  if (!in_release) return
  end_item()
  if (format == "appstream") {
    print "        </ul>\n      </description>\n    </release>"
  } else {
    printf "\n -- %s  %s\n", maintainer, rfc2822(date)
  }
  in_release = 0
}
/^## / {
  end_release()
  if (match($0, /^## [0-9]+\.[0-9]+\.[0-9]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)) {
    version = $2
    date = substr($3, 2, 10)
    if (releases++ && format == "debian") print ""
    if (format == "appstream") {
      printf "    <release version=\"%s\" date=\"%s\">\n      <description>\n        <ul>\n", version, date
    } else {
      printf "%s (%s) unstable; urgency=medium\n\n", package, version
    }
    in_release = 1
  }
  next
}
in_release && /^- / {
  end_item()
  item = substr($0, 3)
  next
}
in_release && /^  +[^ ]/ && item != "" {
  line = $0
  sub(/^ +/, "", line)
  item = item " " line
  next
}
END { end_release() }
