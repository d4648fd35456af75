# Changes of the frame's modes for scripts/mode-trial.sh: none of them has a formula of its own.

no_changes_plain_example='the example as it stands: its check asks the example'"'"'s own tables, no formula of a mode'
no_changes_unknown_diagnostics_level='a program option the run refuses before it reads the control file: no formula runs'
no_changes_check_that_cannot_fail='the frame'"'"'s own mode whose check holds whatever was run: it keeps the frame honest and has no formula'
