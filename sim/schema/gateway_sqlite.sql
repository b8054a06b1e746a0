-- The stand-in gateway database on SQLite (one file).
-- Dates are text 'yyyy-mm-dd hh:mm:ss' in local time. A sequence is a
-- one-row table whose last_value the database layer raises and returns.

create table dual (dummy text not null);
insert into dual values ('X');

create table tlseq_imt_sms_content (last_value integer not null);
insert into tlseq_imt_sms_content values (0);

-- One text row per part; numstate 0 waits to be sent, 1 sent.
create table tl_imt_sms_content (
  numcontentid     integer primary key,
  numprodid        integer,
  vc2content       text,
  nummessageformat integer,
  numsendmethod    integer,
  datstart         text,
  datend           text,
  vc2sourcenun     text,
  vc2branchcode    text,
  numstate         integer not null default 0,
  datsend          text,
  datcreate        text not null default (datetime('now','localtime'))
);
create index tl_imt_sms_content_state on tl_imt_sms_content (numstate);

-- One recipient row per number of a text row.
create table tl_imt_sendlist (
  numcontentid integer not null,
  vc2mobile    text,
  numstate     integer not null default 0,
  datsend      text
);
create index tl_imt_sendlist_content on tl_imt_sendlist (numcontentid);

-- Uplink messages, in ascending numseqid.
create table tlv_deliver_kestrovan (
  numseqid     integer primary key autoincrement,
  datlastsend  text not null default (datetime('now','localtime')),
  vc2srcmobile text,
  vc2content   text,
  vc2destnum   text
);
