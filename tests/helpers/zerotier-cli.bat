@echo off
rem Batch form of the zerotier-cli stand-in (see ombri_ztcli.cc): it runs the
rem stand-in zerotier-cli.exe beside it and tells it that it came through
rem cmd, and with which command line.
setlocal
set OMBRI_ZT_VIA=bat
set "OMBRI_ZT_CMDLINE=%CMDCMDLINE%"
"%~dp0zerotier-cli.exe" %*
exit /b %ERRORLEVEL%
