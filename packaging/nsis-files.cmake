# Writes the installer's file lists from the staged folder: what to install and,
# for the uninstaller, exactly those files to remove (never the whole folder,
# which the user may have pointed at a folder of their own).
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(install "")
set(remove "")
foreach(f ${files})
  string(REPLACE "/" "\\" win "${f}")
  string(APPEND install "File \"/oname=${win}\" \"${STAGE}/${f}\"\n")
  string(APPEND remove "Delete \"$INSTDIR\\${win}\"\n")
endforeach()
file(WRITE ${OUT}/install-files.nsh "${install}")
file(WRITE ${OUT}/remove-files.nsh "${remove}")
