# Sourced by the run, test and benchmark scripts. Wine turns Windows file
# names into Linux ones through the locale's character set: without a UTF-8
# locale a folder such as "Игра" cannot even be created. A caller whose own
# locale is UTF-8 keeps it; any other gets C.UTF-8, which glibc has built in,
# so it exists on every machine, even one with no locales generated.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LC_ALL=C.UTF-8
fi
