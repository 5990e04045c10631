# Turns CHANGELOG.md into the Debian changelog of the package or into the
# <release> elements of the AppStream metadata. Released sections only: a
# heading "## VERSION (YYYY-MM-DD)" begins one, its "- " items (continued on
# lines indented by blanks) are its changes. "## Unreleased" is left out, but
# for a build between releases (-v snapshot=VERSION -v snapshot_time=EPOCH, the
# commit's time) it is that build's entry, a development release in the
# AppStream list. Its Debian entry has the commit's time, not a day's
# midnight, so that it is newer than a release of the same day.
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
function rfc2822(when,    command, result) {
  command = "date -u -R -d " when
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
  if (!items && item == "") item = "A development build; nothing has changed for players yet."
  end_item()
  if (format == "appstream") {
    print "        </ul>\n      </description>\n    </release>"
  } else {
    printf "\n -- %s  %s\n", maintainer, rfc2822(when)
  }
  in_release = 0
}
function begin_release(type) {
  if (releases++ && format == "debian") print ""
  if (format == "appstream") {
    printf "    <release version=\"%s\" date=\"%s\"%s>\n      <description>\n        <ul>\n", version, date, type
  } else {
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
  }
  in_release = 1
  items = 0
}
/^## Unreleased$/ && snapshot != "" {
  end_release()
  version = snapshot
  when = "@" snapshot_time
  command = "date -u +%F -d " when
  command | getline date
  close(command)
  begin_release(" type=\"development\"")
  next
}
/^## / {
  end_release()
  if (match($0, /^## [0-9]+\.[0-9]+\.[0-9]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)) {
    version = $2
    date = substr($3, 2, 10)
    when = date
    begin_release("")
  }
  next
}
in_release && /^- / {
  end_item()
  items++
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
