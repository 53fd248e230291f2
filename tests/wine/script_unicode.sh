#!/usr/bin/env bash
# A script in letters no 8-bit code page has: a UTF-16 comment whose License,
# Title and Text are Cyrillic and CJK, a Path with a CJK folder and a
# shortcut with a CJK name; a temporary folder whose Setup has a Cyrillic
# name; and log lines that name CJK and Cyrillic entries as they are.
. "$(dirname "$0")/gui_lib.bash" "$1"
start_display

TITLE="Установка 安装程序"
LICENSE="Лицензия 许可协议"
mkdir -p "$WORK/in/app"
echo "payload" > "$WORK/in/app/x.txt"
dest="$WORK/目标/Приложение"
links="Кав тест $$"
{
  printf 'Title=%s\r\n' "$TITLE"
  printf 'License=%s\r\n{\r\nЛицензионный текст: 你好，世界\r\n}\r\n' "$LICENSE"
  printf 'Text\r\n{\r\nПривет, мир! 你好，世界！\r\n}\r\n'
  printf 'Path=Z:%s\r\n' "${dest//\//\\}"
  printf 'Shortcut=P,app\\x.txt,%s,Описание,快捷方式\r\n' "$links"
} | iconv -f UTF-8 -t UTF-16 > "$WORK/script16.txt"
make_sfx "$WORK/texts.exe" -m1 --comment "$WORK/script16.txt" -- app

# 1. The license and the start dialog carry the script's titles; Install
#    extracts into the CJK Path and makes the CJK shortcut.
run_sfx "$WORK/run-texts" "$WORK/texts.exe"
if id=$(wait_window "$LICENSE" 60); then
  shot license
  press "$id" Return
  if id=$(wait_window "$TITLE" 30); then
    shot start
    press "$id" Return
    expect_eq "$(wait_exit 60)" 0 "run with the Unicode script"
  else
    fail "no start dialog titled $TITLE"
    wait_exit 5 >/dev/null
  fi
else
  fail "no license dialog titled $LICENSE"
  wait_exit 5 >/dev/null
fi
expect_eq "$(cat "$dest/app/x.txt" 2>/dev/null)" "payload" "extracted into the CJK Path"
link=$(find "$WINEPREFIX/drive_c/users" -path "*/$links/快捷方式.lnk" 2>/dev/null | head -1)
[ -n "$link" ] || fail "no shortcut 快捷方式.lnk in the programs menu folder $links"
[ -n "$link" ] && rm -rf "$(dirname "$link")"
note "titles, Path and shortcut done"

# 2. TempMode: Setup has a Cyrillic name; it runs in the temporary folder,
#    which is gone afterwards.
printf '@echo off\r\ncd > "Z:%s"\r\n' "${WORK//\//\\}\\setup-ran.txt" > "$WORK/in/установка.cmd"
printf 'TempMode\nSetup=установка.cmd\n' > "$WORK/temp-script.txt"
make_sfx "$WORK/temp.exe" -m1 --comment "$WORK/temp-script.txt" -- установка.cmd
run_sfx "$WORK/run-temp" "$WORK/temp.exe" /s
expect_eq "$(wait_exit 90)" 0 "TempMode with a Cyrillic Setup"
ran=$(tr -d '\r\n' < "$WORK/setup-ran.txt" 2>/dev/null)
case "$ran" in
  *KavSFX*) ;;
  *) fail "the Cyrillic Setup did not run in the temporary folder (it wrote '$ran')" ;;
esac
unix=$("$WINE" winepath -u "$ran" 2>/dev/null | tr -d '\r')
if [ -z "$unix" ]; then
  fail "winepath gave no Unix form of '$ran'"
elif [ -e "$unix" ]; then
  fail "the temporary folder $ran is still there"
fi
note "TempMode done"

# 3. The log names entries by their own letters: a damaged CJK entry keeps
#    the dialog with its log open (stored data with one byte changed).
mkdir -p "$WORK/in/数据" "$WORK/in/Данные"
for i in $(seq 1 200); do echo "payload line $i of the test file"; done > "$WORK/in/数据/测试.txt"
echo two > "$WORK/in/Данные/Привет.txt"
make_sfx "$WORK/log.exe" -m0 -- 数据 Данные
offset=$(grep -abo "payload line 100 " "$WORK/log.exe" | head -1 | cut -d: -f1)
[ -n "$offset" ] || fail "stored data not found in the self-extractor"
printf 'X' | dd of="$WORK/log.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
run_sfx "$WORK/run-log" "$WORK/log.exe" /s
close_error_summary Escape log 60
case $? in
  1) fail "no summary box after the damaged entry" ;;
  2) fail "no dialog with the log after the summary box" ;;
esac
expect_eq "$(wait_exit 30)" 3 "run with a damaged CJK entry"
expect_eq "$(cat "$WORK/run-log/Данные/Привет.txt" 2>/dev/null)" "two" "the Cyrillic entry beside the damaged one"
finish
