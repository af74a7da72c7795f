#!/bin/sh
# `cmake --install` of the build into a fresh prefix: every file lands where the
# desktop looks for it and passes its own format's checks, the installed program
# runs from there, and (with a display) its settings' "?" button opens the help
# page from share/wavelume, through a stand-in for xdg-open that notes its argument.
program=$1
here=$(dirname "$0")
build=$(dirname "$program")
. "$here/common.inc"
. "$here/settings_helpers"
prefix="$work/prefix"

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "cmake --install failed"
  exit 1
fi

for f in bin/wavelume share/xscreensaver/config/wavelume.xml share/applications/wavelume.desktop \
         share/icons/hicolor/48x48/apps/wavelume.png share/man/man1/wavelume.1 share/wavelume/confighelp.html; do
  [ -f "$prefix/$f" ] || problem "not installed: $f"
done
[ -x "$prefix/bin/wavelume" ] || problem "bin/wavelume is not executable"
[ -e "$prefix/bin/confighelp.html" ] && problem "the help page was installed beside the program too"
cmp -s "$prefix/share/wavelume/confighelp.html" "$here/../../resources/confighelp.html" ||
  problem "share/wavelume/confighelp.html is not the project's help page"

# The hack description as XScreenSaver reads it: the program's name and its switch.
hack="$prefix/share/xscreensaver/config/wavelume.xml"
if command -v xmllint >/dev/null 2>&1; then
  xmllint --noout "$hack" || problem "the hack description is not well-formed XML"
  [ "$(xmllint --xpath 'string(/screensaver/@name)' "$hack")" = wavelume ] || problem "the hack is not named wavelume"
  [ "$(xmllint --xpath 'string(/screensaver/command/@arg)' "$hack")" = -root ] || problem "the hack's command is not -root"
  xmllint --xpath 'string(/screensaver/_description)' "$hack" | grep -q 'fluid' ||
    problem "the hack has no description of the fluid"
else
  say "no xmllint (libxml2-utils): the hack description's structure is not checked"
fi

entry="$prefix/share/applications/wavelume.desktop"
for line in 'Name=Wavelume' 'Exec=wavelume' 'Icon=wavelume' 'Categories=Settings;DesktopSettings;'; do
  grep -qx "$line" "$entry" || problem "the desktop entry lacks $line"
done
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" || problem "desktop-file-validate refuses the desktop entry"
else
  say "no desktop-file-validate (desktop-file-utils): the desktop entry is not validated"
fi

if command -v identify >/dev/null 2>&1; then
  size=$(identify -format '%wx%h %m' "$prefix/share/icons/hicolor/48x48/apps/wavelume.png" 2>/dev/null)
  [ "$size" = "48x48 PNG" ] || problem "the icon is not a 48x48 PNG: $size"
fi

if command -v man >/dev/null 2>&1; then
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/wavelume.1" 2>&1 >"$work/man.txt")
  [ -z "$warnings" ] || problem "the man page has warnings: $warnings"
  for word in /s /c '/p' /a /i -root -window-id --help --version wavelume.xml error.htm confighelp.html \
              DISPLAY XSCREENSAVER_WINDOW XDG_CONFIG_HOME XDG_STATE_HOME; do
    grep -qF -- "$word" "$work/man.txt" || problem "the man page does not mention $word"
  done
fi

# The installed program runs from its new place.
installed="$prefix/bin/wavelume"
timeout 20 "$installed" /a
rc=$?
[ $rc -eq 0 ] || problem "the installed wavelume /a exited $rc"
timeout 20 "$installed" --help >"$work/help.txt" 2>&1
rc=$?
[ $rc -eq 0 ] || problem "the installed wavelume --help exited $rc"
grep -qi wavelume "$work/help.txt" || problem "the installed wavelume --help printed no usage: $(cat "$work/help.txt")"

# The settings' "?" opens the installed help page.
if [ -z "$DISPLAY" ] || ! command -v xdotool >/dev/null 2>&1; then
  say "no display or no xdotool: the help button of the installed program is not tried"
  exit $fail
fi
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_CONFIG_HOME" "$work/fake"
opened="$work/opened"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$opened" > "$work/fake/xdg-open"
chmod +x "$work/fake/xdg-open"
PATH="$work/fake:$PATH" "$installed" &
pid=$!
started $pid
# A fresh configuration greets the user first; the dialog takes no input until
# the box is answered.
if window_of $pid '^Welcome$' 60; then
  settle
  focus "$window"
  xdotool key Return
  wait_gone '^Welcome$' || problem "Return did not answer the Welcome box within 60 s"
fi
if ! window_of $pid '^Wavelume Screensaver Configuration$' 60; then
  problem "no configuration dialog from the installed program"
else
  dialog=$window
  settle
  click_at "$dialog" 189 59   # the "?" beside the caption
  opened_or_refused() { [ -s "$opened" ] || [ -n "$(visible_window $pid '^Help Error$')" ]; }
  wait_until 60 opened_or_refused
  if [ -s "$opened" ]; then
    [ "$(cat "$opened")" = "$prefix/share/wavelume/confighelp.html" ] ||
      problem "the help button opened $(cat "$opened"), not $prefix/share/wavelume/confighelp.html"
  else
    problem "the help button opened nothing"
  fi
  if window_of $pid '^Help Error$' 0; then
    problem "the installed program says its help page is missing"
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key Return
    wait_until 10 eval '[ -z "$(visible_window $pid "^Help Error$")" ]'
  fi
  xdotool windowfocus --sync "$dialog" 2>/dev/null
  xdotool key Escape            # Cancel
fi
finish $pid "Cancel" 60
exit $fail
