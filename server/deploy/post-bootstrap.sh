#!/bin/sh
# Patroni runs this once, on the member that initialised the cluster, with
# a connection string for the superuser: it makes earwise-sync's role and
# database. The role's password is read from the file named by
# EARWISE_HA_APP_PASSWORD_FILE and reaches psql on its input, never on a
# command line.
set -eu
password=$(cat "$EARWISE_HA_APP_PASSWORD_FILE")
case $password in
  *[!A-Za-z0-9_-]*) echo "post-bootstrap: the password may hold only letters, digits, - and _" >&2; exit 1 ;;
esac
psql -X -q -v ON_ERROR_STOP=1 "$1" <<SQL
CREATE ROLE earwise_sync LOGIN PASSWORD '$password';
CREATE DATABASE earwise OWNER earwise_sync;
SQL
