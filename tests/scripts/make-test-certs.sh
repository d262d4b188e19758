#!/usr/bin/env bash
# Makes a throwaway certificate authority and two server certificates for
# 127.0.0.1 in the given folder, for the tests' local HTTPS servers:
#   ca.pem / ca.key          the test CA (trusted by a test through ORVANTIS_EXTRA_CA)
#   server.pem / server.key  127.0.0.1, signed by the test CA
#   rogue.pem / rogue.key    127.0.0.1, self-signed: no CA vouches for it
# Keys are P-256 (fast to make); everything is valid for two days.
set -euo pipefail
dir=${1:?usage: make-test-certs.sh <folder>}
mkdir -p "$dir"
cd "$dir"

ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Orvantis Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

cat > server.ext <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1
EOF

openssl req "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -out server.pem -days 2 -extfile server.ext 2>/dev/null

openssl req -x509 "${ec[@]}" -keyout rogue.key -out rogue.pem -days 2 \
  -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" \
  -addext "extendedKeyUsage=serverAuth" 2>/dev/null

rm -f server.csr server.ext ca.srl
