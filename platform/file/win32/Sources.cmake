# The file layer on Windows. Its implementation files come here, one for each of posix/'s,
# under the same headers; until then a Windows build has the portable part only.
set(file_system_sources)
