# Who makes the game and where players reach them. The project has no public
# home of its own yet, so a packager gives these when configuring:
#   -DTAVLO_MAINTAINER="Name <mail address>"   the package's maintainer
#   -DTAVLO_BUG_ADDRESS=https://... or a mail address, where bugs are reported
#   -DTAVLO_HOMEPAGE=https://...                 the game's home page
#   -DTAVLO_APPSTREAM_ID=org.example.tavlo       the AppStream ID, the reverse
#                                                domain name of its home
# They reach --help, the manual page, the AppStream metadata and the package.
# Left empty, nothing names a bug address or a home page; the package still
# needs a maintainer, for which it names one that reaches nobody.
set(TAVLO_MAINTAINER "" CACHE STRING "The package's maintainer: Name <mail address>")
set(TAVLO_BUG_ADDRESS "" CACHE STRING "Where to report bugs: a web address or a mail address")
set(TAVLO_HOMEPAGE "" CACHE STRING "The game's home page: a web address")
# The domain reserved for examples, as the project has none of its own.
set(TAVLO_APPSTREAM_ID org.example.tavlo CACHE STRING
    "The AppStream ID: a reverse domain name, such as org.example.tavlo")

set(web_address "^https?://[^ <>\"]+$")
set(mail_address "^[^ <>@\":/]+@[^ <>@\"]+\\.[^ <>@\"]+$")
if(TAVLO_MAINTAINER AND NOT TAVLO_MAINTAINER MATCHES "^[^<>@]*[^ <>@] <[^ <>@]+@[^ <>@]+>$")
  message(FATAL_ERROR "TAVLO_MAINTAINER '${TAVLO_MAINTAINER}' is not 'Name <mail address>'")
endif()
set(TAVLO_BUG_MAIL "")
set(TAVLO_BUG_URL "")
if(TAVLO_BUG_ADDRESS MATCHES "${web_address}")
  set(TAVLO_BUG_URL ${TAVLO_BUG_ADDRESS})
elseif(TAVLO_BUG_ADDRESS MATCHES "${mail_address}")
  set(TAVLO_BUG_MAIL ${TAVLO_BUG_ADDRESS})
elseif(TAVLO_BUG_ADDRESS)
  message(FATAL_ERROR
    "TAVLO_BUG_ADDRESS '${TAVLO_BUG_ADDRESS}' is neither a web address (https://...) nor a mail address")
endif()
if(TAVLO_HOMEPAGE AND NOT TAVLO_HOMEPAGE MATCHES "${web_address}")
  message(FATAL_ERROR "TAVLO_HOMEPAGE '${TAVLO_HOMEPAGE}' is not a web address (https://...)")
endif()
if(NOT TAVLO_APPSTREAM_ID MATCHES "^[a-z][a-z0-9_-]*(\\.[A-Za-z][A-Za-z0-9_-]*)+$")
  message(FATAL_ERROR "TAVLO_APPSTREAM_ID '${TAVLO_APPSTREAM_ID}' is not a reverse domain name")
endif()
