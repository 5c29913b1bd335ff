#!/usr/bin/python3
"""Runs Debian's Orca for one end-to-end case and lets it be stopped by its PID.

usage: orca-listen.py -u SETTINGS_DIR --debug-file LOG

Orca's own launcher refuses to start beside another Orca of the same user
(two cases running at once, or the developer's own screen reader) and writes
its debug log block-buffered, so the words it speaks appear late. This runs
that launcher's main() with the check switched off and the log written a line
at a time. Its "SPEECH OUTPUT:" lines are what a user would hear.
"""
import builtins
import importlib.machinery
import importlib.util
import sys

loader = importlib.machinery.SourceFileLoader("orca_launcher", "/usr/bin/orca")
spec = importlib.util.spec_from_loader("orca_launcher", loader)
launcher = importlib.util.module_from_spec(spec)
loader.exec_module(launcher)
launcher.otherOrcas = lambda: []
launcher.open = lambda path, mode="r", *args, **kwargs: builtins.open(path, mode, 1, *args, **kwargs)
sys.argv[0] = "orca"
sys.exit(launcher.main())
