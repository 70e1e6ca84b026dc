# Sourced by tools/test.sh before the build. Makes this run's launcher-release
# signing key pair in a private folder outside the repository and the build
# (removed when the run ends), so that the build carries only its public half
# and the tests sign their records with the private half.
#
# Sets:
#   lc_release_key_dir       the private folder (the caller removes it)
#   lc_release_public_key    144 hex digits of the CNG public blob ("ECS1"), for
#                            the configuration setting LC_RELEASE_TEST_PUBLIC_KEY
# Exports:
#   LC_TEST_RELEASE_KEY      file holding the hex digits of the CNG private blob
#                            ("ECS2", key length 32, X, Y, d)
lc_release_key_dir=$(mktemp -d "${TMPDIR:-/tmp}/trevalon-release-key.XXXXXX")
chmod 700 "$lc_release_key_dir"
lc_release_public_key=$(
  set -e
  cd "$lc_release_key_dir"
  umask 077
  openssl ecparam -name prime256v1 -genkey -noout -out key.pem 2>/dev/null
  openssl ec -in key.pem -text -noout 2>/dev/null >key.txt
  python3 - key.txt private.hex <<'PY'
import re, sys
text = open(sys.argv[1]).read()
def field(name):
    found = re.search(name + r":\s*\n((?:[ \t]+[0-9a-f:]+\n)+)", text)
    return bytes.fromhex(re.sub(r"[\s:]", "", found.group(1)))
d = field("priv")[-32:].rjust(32, b"\0")
point = field("pub")
if len(point) != 65 or point[0] != 4:
    sys.exit("unexpected public key form")
header = (32).to_bytes(4, "little")
open(sys.argv[2], "w").write((b"ECS2" + header + point[1:] + d).hex())
print((b"ECS1" + header + point[1:]).hex())
PY
  rm -f key.pem key.txt
) || { echo "test: could not make the release signing key" >&2; exit 1; }
export LC_TEST_RELEASE_KEY=$lc_release_key_dir/private.hex
