-- The stand-in gateway database on PostgreSQL.

create table dual (dummy varchar(1) not null);
insert into dual values ('X');

create sequence tlseq_imt_sms_content;
create sequence tlseq_deliver;

-- One text row per part; numstate 0 waits to be sent, 1 sent.
create table tl_imt_sms_content (
  numcontentid     integer primary key,
  numprodid        integer,
  vc2content       varchar(4000),
  nummessageformat integer,
  numsendmethod    integer,
  datstart         timestamp,
  datend           timestamp,
  vc2sourcenun     varchar(50),
  vc2branchcode    varchar(50),
  numstate         integer not null default 0,
  datsend          timestamp,
  datcreate        timestamp not null default localtimestamp
);
create index tl_imt_sms_content_state on tl_imt_sms_content (numstate);

-- One recipient row per number of a text row.
create table tl_imt_sendlist (
  numcontentid integer not null,
  vc2mobile    varchar(50),
  numstate     integer not null default 0,
  datsend      timestamp
);
create index tl_imt_sendlist_content on tl_imt_sendlist (numcontentid);

-- Uplink messages, in ascending numseqid.
create table tlv_deliver_kestrovan (
  numseqid     integer primary key default nextval('tlseq_deliver'),
  datlastsend  timestamp not null default localtimestamp,
  vc2srcmobile varchar(50),
  vc2content   varchar(4000),
  vc2destnum   varchar(50)
);
