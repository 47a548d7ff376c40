#!/usr/bin/env bash
# make-certs.sh DIR: a private certificate authority and a server certificate for
# 127.0.0.1 and localhost, made with openssl into DIR:
#   ca.pem       the authority's certificate (what clients trust: $MERIDOX_CA_FILE)
#   server.pem   the server's certificate, signed by that authority
#   server.key   the server's private key (mode 0600)
# The authority's own key is thrown away once it has signed: nothing else can ever be
# signed with it, so trusting ca.pem means trusting exactly this one server certificate.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
out=$1
mkdir -p -- "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/meridox-certs.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
umask 077

days=397
cat >"$work/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/ca.key" -out "$work/ca.pem" -days "$days" -sha256 \
  -subj "/O=MERIDOX stand-in/CN=MERIDOX stand-in local CA $(date +%Y%m%d%H%M%S)-$$" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/server.key" -out "$work/server.csr" -subj "/O=MERIDOX stand-in/CN=127.0.0.1" 2>/dev/null

openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days "$days" -sha256 -extfile "$work/server.ext" 2>/dev/null

openssl verify -CAfile "$work/ca.pem" "$work/server.pem" >/dev/null

# Moved into place last, so DIR never holds a certificate without its matching key.
chmod 0644 "$work/ca.pem" "$work/server.pem"
chmod 0600 "$work/server.key"
mv -f -- "$work/server.key" "$out/server.key"
mv -f -- "$work/server.pem" "$out/server.pem"
mv -f -- "$work/ca.pem" "$out/ca.pem"
