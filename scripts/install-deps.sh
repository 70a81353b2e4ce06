#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need; does nothing when all are there.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev
    libgtest-dev
    libsqlite3-dev sqlite3
    unixodbc unixodbc-dev tdsodbc libsqliteodbc
    libcurl4-openssl-dev
    nlohmann-json3-dev
    libcpp-httplib-dev
    python3 python3-aiosmtpd openssl
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
# As root the packages are installed directly; otherwise through sudo, which a minimal Debian lacks.
if [ "$(id -u)" -eq 0 ]; then
    SUDO=
elif command -v sudo >/dev/null; then
    SUDO=sudo
else
    echo "install-deps: installing packages needs root, and sudo is not installed: run this as root" >&2
    exit 1
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
