"""Every default value of the stand-in account service, in one place."""

# Where the server listens. Port 0 lets the system pick a free port.
HOST = "127.0.0.1"
PORT = 0

# The account script that the application asks, relative to the service's base address.
SETUP_SCRIPT = "do_setup.php"
ACCOUNT_ACTION = "get_meridox_client_details"
# Token files are served below this folder of the base address.
TOKEN_FOLDER = "tokens/"

# Account settings handed out when add-account is not told otherwise.
QUOTA_BYTES = 10 * 1024 ** 3
FREQUENCY_SECONDS = 3600
PRUNE_DAYS = 30
SMTP_HOST = "127.0.0.1"
SMTP_PORT = 25
SMTP_USER = ""
SMTP_PASSWORD = ""
MAIL_FROM = "backup@meridox.invalid"
MAIL_TO = "user@meridox.invalid"
SUBJECT = "MERIDOX backup report"

# Password hashing (PBKDF2-HMAC-SHA256 with a random salt per account).
HASH_NAME = "sha256"
HASH_ITERATIONS = 200_000
SALT_BYTES = 16

# A connection that stays silent this long is dropped, so a stuck client cannot hold
# a server thread forever.
CONNECTION_TIMEOUT_SECONDS = 30
