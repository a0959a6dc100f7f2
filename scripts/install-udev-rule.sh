#!/usr/bin/env bash
# Installs the udev rule that lets a desktop user open Garmin MTP devices without root, then
# reloads udev. Run once per machine, as root (or through sudo); the package script never does.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO install -m 0644 "$here/packaging/udev/70-fernquarry-garmin.rules" /etc/udev/rules.d/70-fernquarry-garmin.rules
if command -v udevadm >/dev/null 2>&1; then
  $SUDO udevadm control --reload-rules || true
  $SUDO udevadm trigger --subsystem-match=usb --attr-match=idVendor=091e || true
fi
echo "Installed. Unplug the Garmin device and plug it in again."
