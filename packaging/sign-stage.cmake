# Signs every program and library of the staged folder (and ALSO), in a fixed order,
# with SIGNER (scripts/sign-windows.sh).
file(GLOB_RECURSE files LIST_DIRECTORIES false ${STAGE}/*.exe ${STAGE}/*.dll)
list(SORT files)
execute_process(COMMAND bash ${SIGNER} sign ${files} ${ALSO} COMMAND_ERROR_IS_FATAL ANY)
