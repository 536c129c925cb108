# Shared environment of the scripts: the Wine prefix, its locale and DLL overrides.
# Sourced, not run.
export LANG=ko_KR.UTF-8
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No HTML engine or .NET runtime can be installed offline; without these Wine would prompt.
# PINDO_EXTRA_DLL_OVERRIDES adds overrides of a caller's own (a test disables ieframe).
export WINEDLLOVERRIDES="mshtml=d;mscoree=d;winemenubuilder.exe=d${PINDO_EXTRA_DLL_OVERRIDES:+;$PINDO_EXTRA_DLL_OVERRIDES}"
export PINDO_WINEPREFIX=${PINDO_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/pindo/wine32}
export WINEPREFIX=${WINEPREFIX:-$PINDO_WINEPREFIX}
