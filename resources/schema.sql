-- The entry store of Ledgerly: one table of done entries.
-- Moments are milliseconds since 1970-01-01T00:00:00Z; day is 00:00:00 UTC of the entry's local calendar date.
CREATE TABLE IF NOT EXISTS task (
    pk     INTEGER PRIMARY KEY,
    id     TEXT,
    date   INTEGER,
    day    INTEGER,
    label  TEXT,
    text   TEXT,
    binned INTEGER NOT NULL DEFAULT 0,
    origin TEXT, -- where within its source a pulled entry came from (a Git repository's folder name)
    meeting TEXT -- the start and title of the meeting a calendar entry stands for, shared by every calendar
);
-- Serves "the entries of one day, ordered by date" without reading the rest of the table.
CREATE INDEX IF NOT EXISTS task_day_date ON task (day, date);
PRAGMA user_version = 1;
