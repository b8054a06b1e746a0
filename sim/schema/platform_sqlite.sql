-- The stand-in platform database on SQLite (one file).
--
-- The same tables as on PostgreSQL. Dates are text 'yyyy-mm-dd hh:mm:ss'
-- in local time; a sequence is a one-row table. SQLite has no stored
-- procedures: each procedure is a set of rows of morv_procedure, ordered
-- statements with :p_name parameters that the database layer runs in one
-- transaction, the last statement's rows being the call's result.

create table dual (dummy text not null);
insert into dual values ('X');

create table tsms_parameter (
  c_item    text primary key,
  c_value   text,
  c_explain text
);
insert into tsms_parameter (c_item, c_value, c_explain) values
  ('FetchLeaseSeconds', '600', 'seconds after which a taken message that was neither archived nor re-queued waits again'),
  ('ReSendLimit', '3', 'how often a part is re-queued before it is marked failed');

create table tsms_packageinfo (
  c_package       text primary key,
  c_publisheddate text not null
);
insert into tsms_packageinfo values
  ('pkg_sms_send', '20120628'),
  ('pkg_sms_up', '20120628'),
  ('pkg_sms_up_base', '20120628');

create table seq_smssendarchive_sendserial (last_value integer not null);
insert into seq_smssendarchive_sendserial values (0);
create table seq_fetchmark (last_value integer not null);
insert into seq_fetchmark values (0);

-- Messages waiting to be sent; see the PostgreSQL schema for the columns.
create table tsms_sendwait (
  l_serialno        integer primary key autoincrement,
  c_mobile          text not null,
  c_content         text not null,
  c_segment         text not null default '0',
  c_pipe            text not null default '20',
  l_childpipe       integer,
  c_mms             text not null default '0',
  c_notice          text not null default '0',
  l_noticeid        integer,
  c_limmitdatebegin text,
  c_limmitdateend   text,
  c_addadvert       text not null default '0',
  c_state           text not null default '0',
  c_getdatasign     text,
  d_taketime        text,
  c_clientip        text,
  l_takerpipe       integer,
  c_threadno        text,
  l_retrycount      integer not null default 0,
  l_origserial      integer,
  d_createtime      text not null default (datetime('now','localtime'))
);
create index tsms_sendwait_state on tsms_sendwait (c_state, l_serialno);
create index tsms_sendwait_mark on tsms_sendwait (c_getdatasign);

create table tsms_sendarchive (
  l_archiveid      integer primary key autoincrement,
  l_serialno       integer not null,
  l_sendserial     integer not null,
  l_order          integer,
  c_del            text,
  c_mobile         text,
  c_content        text,
  c_user           text,
  l_serialmode     integer,
  l_serialresidual integer,
  l_spseqint       integer,
  c_spseqstr       text,
  c_adcontent      text,
  l_splitcount     integer,
  d_archivetime    text not null default (datetime('now','localtime'))
);
create index tsms_sendarchive_serial on tsms_sendarchive (l_serialno);

create table tsms_uplink (
  l_upid        integer primary key autoincrement,
  c_package     text not null,
  c_orcontent   text,
  c_mobile      text,
  c_content     text,
  c_type        text,
  c_acco        text,
  c_pass        text,
  c_taskcode    text,
  c_dummycode   text,
  c_param       text,
  c_pipe        text,
  c_childpipe   text,
  c_user        text,
  c_halltype    text,
  d_receivetime text not null default (datetime('now','localtime'))
);

create table tsms_task (
  l_smsid            integer primary key,
  c_taskcode         text not null,
  c_taskname         text,
  c_smstype          text,
  c_isuse            text,
  c_ishall           text,
  c_cutdistinguish   text,
  c_validate         text,
  c_workflow         text,
  c_exitcode         text,
  c_returncode       text,
  c_returnorigincode text
);

create table tsms_dummycode (
  l_dummyid      integer primary key autoincrement,
  c_dummycode    text not null,
  c_taskcode     text,
  c_param        text,
  c_dummytype    text,
  l_dummysubtype integer,
  c_isuse        text
);

create table taccoinfo (
  c_fundacco text,
  c_custname text,
  c_mobileno text
);
create index taccoinfo_mobile on taccoinfo (c_mobileno);

create table tsms_hallnode (
  l_hallid   integer not null,
  l_serial   integer not null,
  l_parent   integer not null,
  c_taskcode text,
  c_type     text,
  c_isuse    text,
  c_nodename text,
  primary key (l_hallid, l_serial)
);

create table tsms_hall_actionstate (
  l_hallid    integer not null,
  l_curnode   integer not null,
  d_alivetime text not null,
  c_commexit  text not null default '0',
  c_mobile    text not null
);
create index tsms_hall_actionstate_mobile on tsms_hall_actionstate (c_mobile);

-- Settings of the procedures, with their defaults.
create view morv_settings as
select
  datetime('now', 'localtime',
           '-' || coalesce((select cast(trim(c_value) as integer) from tsms_parameter
                             where c_item = 'FetchLeaseSeconds'), 600) || ' seconds') as lease_cutoff,
  coalesce((select cast(trim(c_value) as integer) from tsms_parameter
             where c_item = 'ReSendLimit'), 3) as resend_limit;

-- Waiting rows, and taken rows whose lease has run out.
create view morv_sendable as
select w.* from tsms_sendwait w, morv_settings s
 where w.c_state = '0' or (w.c_state = '1' and w.d_taketime < s.lease_cutoff);

-- Procedure statements fail on purpose by inserting into morv_raise.
create table morv_raise (kind text not null);
create trigger morv_raise_not_waiting before insert on morv_raise when new.kind = 'not waiting'
begin
  select raise(abort, 'the message is not waiting to be sent');
end;
create trigger morv_raise_no_fetch before insert on morv_raise when new.kind = 'no fetch'
begin
  select raise(abort, 'no message of the fetch is waiting to be sent');
end;

create table morv_procedure (
  proc_name text not null,
  step      integer not null,
  sql_text  text not null,
  primary key (proc_name, step)
);

-- getUnsendSms: takes up to p_rowcnt rows for this caller under a new
-- fetch mark (one writer at a time, so no row goes to two callers).
insert into morv_procedure values ('pkg_sms_send.getunsendsms', 1,
'update seq_fetchmark set last_value = last_value + 1');
insert into morv_procedure values ('pkg_sms_send.getunsendsms', 2,
'update tsms_sendwait
    set c_state = ''1'', c_getdatasign = ''F'' || (select last_value from seq_fetchmark),
        d_taketime = datetime(''now'', ''localtime''), c_clientip = :p_clientip,
        l_takerpipe = cast(:p_childPipe as integer), c_threadno = :p_threadno
  where l_serialno in (
    select w.l_serialno from morv_sendable w
     where w.c_pipe = :p_pipe and w.c_mms = :p_mms
       and (w.l_childpipe = cast(:p_childPipe as integer)
            or (w.l_childpipe is null and :p_specifypipe <> ''1''))
       and instr(coalesce(:p_segment, ''''), w.c_segment || '','') > 0
     order by w.l_serialno
     limit max(coalesce(:p_rowcnt, 0), 0))');
insert into morv_procedure values ('pkg_sms_send.getunsendsms', 3,
'select l_serialno, c_mobile, c_content, c_limmitdatebegin, c_limmitdateend, c_addadvert,
        c_getdatasign
   from tsms_sendwait
  where c_getdatasign = ''F'' || (select last_value from seq_fetchmark)
  order by l_serialno');

-- getUnsendMMS: as getUnsendSms, restricted by p_notice: '1' takes rows
-- of one announcement (the oldest one waiting), anything else no
-- announcement rows.
insert into morv_procedure values ('pkg_sms_send.getunsendmms', 1,
'update seq_fetchmark set last_value = last_value + 1');
insert into morv_procedure values ('pkg_sms_send.getunsendmms', 2,
'update tsms_sendwait
    set c_state = ''1'', c_getdatasign = ''F'' || (select last_value from seq_fetchmark),
        d_taketime = datetime(''now'', ''localtime''), c_clientip = :p_clientip,
        l_takerpipe = cast(:p_childPipe as integer), c_threadno = :p_threadno
  where l_serialno in (
    select w.l_serialno from morv_sendable w
     where w.c_pipe = :p_pipe and w.c_mms = :p_mms
       and (w.l_childpipe = cast(:p_childPipe as integer)
            or (w.l_childpipe is null and :p_specifypipe <> ''1''))
       and instr(coalesce(:p_segment, ''''), w.c_segment || '','') > 0
       and ((coalesce(:p_notice, ''0'') <> ''1'' and w.c_notice = coalesce(:p_notice, ''0''))
            or (:p_notice = ''1'' and w.c_notice = ''1'' and w.l_noticeid = (
                  select min(v.l_noticeid) from morv_sendable v
                   where v.c_notice = ''1'' and v.c_pipe = :p_pipe and v.c_mms = :p_mms
                     and (v.l_childpipe = cast(:p_childPipe as integer)
                          or (v.l_childpipe is null and :p_specifypipe <> ''1''))
                     and instr(coalesce(:p_segment, ''''), v.c_segment || '','') > 0)))
     order by w.l_serialno
     limit max(coalesce(:p_rowcnt, 0), 0))');
insert into morv_procedure values ('pkg_sms_send.getunsendmms', 3,
'select l_serialno, c_mobile, c_content, c_limmitdatebegin, c_limmitdateend, c_addadvert,
        c_getdatasign
   from tsms_sendwait
  where c_getdatasign = ''F'' || (select last_value from seq_fetchmark)
  order by l_serialno');

-- sendArchive: records the part; the last part (p_del '1') finishes the row.
insert into morv_procedure values ('pkg_sms_send.sendarchive', 1,
'insert into tsms_sendarchive (l_serialno, l_sendserial, l_order, c_del, c_mobile, c_content,
        c_user, l_serialmode, l_serialresidual, l_spseqint, c_spseqstr, c_adcontent, l_splitcount)
 values (cast(:p_serial as integer), cast(:p_sendserial as integer), :p_order, :p_del,
        (select c_mobile from tsms_sendwait where l_serialno = cast(:p_serial as integer)),
        :p_content, :p_user, :p_serialmode, :p_serialresidual, :p_spseqint, :p_spseqstr,
        :p_adcontent, :p_splitcount)');
insert into morv_procedure values ('pkg_sms_send.sendarchive', 2,
'delete from tsms_sendwait where l_serialno = cast(:p_serial as integer) and :p_del = ''1''');

-- ReSend: queues the part again as a message of its own with one more
-- retry, kept as failed (''3'') beyond ReSendLimit; p_del 1 ends the row.
insert into morv_procedure values ('pkg_sms_send.resend', 1,
'insert into morv_raise (kind) select ''not waiting''
  where not exists (select 1 from tsms_sendwait where l_serialno = cast(:p_serial as integer))');
insert into morv_procedure values ('pkg_sms_send.resend', 2,
'insert into tsms_sendwait (c_mobile, c_content, c_segment, c_pipe, l_childpipe, c_mms, c_notice,
        l_noticeid, c_limmitdatebegin, c_limmitdateend, c_addadvert, c_state, l_retrycount,
        l_origserial)
 select c_mobile, :p_content, c_segment, c_pipe, l_childpipe, c_mms, c_notice, l_noticeid,
        c_limmitdatebegin, c_limmitdateend, c_addadvert,
        case when l_retrycount + 1 > (select resend_limit from morv_settings) then ''3'' else ''0'' end,
        l_retrycount + 1, coalesce(l_origserial, l_serialno)
   from tsms_sendwait where l_serialno = cast(:p_serial as integer)');
insert into morv_procedure values ('pkg_sms_send.resend', 3,
'delete from tsms_sendwait where l_serialno = cast(:p_serial as integer) and :p_del = 1');

-- ReSend2: the announcement form, for every row of the fetch p_getdatasign.
insert into morv_procedure values ('pkg_sms_send.resend2', 1,
'insert into morv_raise (kind) select ''no fetch''
  where not exists (select 1 from tsms_sendwait where c_getdatasign = :p_getdatasign)');
insert into morv_procedure values ('pkg_sms_send.resend2', 2,
'insert into tsms_sendwait (c_mobile, c_content, c_segment, c_pipe, l_childpipe, c_mms, c_notice,
        l_noticeid, c_limmitdatebegin, c_limmitdateend, c_addadvert, c_state, l_retrycount,
        l_origserial)
 select c_mobile, :p_content, c_segment, c_pipe, l_childpipe, c_mms, c_notice, l_noticeid,
        c_limmitdatebegin, c_limmitdateend, c_addadvert,
        case when l_retrycount + 1 > (select resend_limit from morv_settings) then ''3'' else ''0'' end,
        l_retrycount + 1, coalesce(l_origserial, l_serialno)
   from tsms_sendwait where c_getdatasign = :p_getdatasign order by l_serialno');
insert into morv_procedure values ('pkg_sms_send.resend2', 3,
'delete from tsms_sendwait where c_getdatasign = :p_getdatasign and :p_del = 1');

insert into morv_procedure values ('pkg_sms_send.getpublisheddate', 1,
'select c_publisheddate as p_publisheddate from tsms_packageinfo where c_package = ''pkg_sms_send''');

insert into morv_procedure values ('pkg_sms_up.doup', 1,
'insert into tsms_uplink (c_package, c_orcontent, c_mobile, c_content, c_type, c_acco, c_pass,
        c_taskcode, c_dummycode, c_param, c_pipe, c_childpipe, c_user, c_halltype)
 values (''pkg_sms_up'', :p_orcontent, :p_mobile, :p_content, :p_type, :p_acco, :p_pass,
        :p_taskcode, :p_dummycode, :p_param, :p_pipe, :p_childpipe, :p_user, :p_halltype)');
insert into morv_procedure values ('pkg_sms_up.getpublisheddate', 1,
'select c_publisheddate as p_publisheddate from tsms_packageinfo where c_package = ''pkg_sms_up''');

insert into morv_procedure values ('pkg_sms_up_base.doup', 1,
'insert into tsms_uplink (c_package, c_orcontent, c_mobile, c_content, c_type, c_acco, c_pass,
        c_taskcode, c_dummycode, c_param, c_pipe, c_childpipe, c_user, c_halltype)
 values (''pkg_sms_up_base'', :p_orcontent, :p_mobile, :p_content, :p_type, :p_acco, :p_pass,
        :p_taskcode, :p_dummycode, :p_param, :p_pipe, :p_childpipe, :p_user, :p_halltype)');
insert into morv_procedure values ('pkg_sms_up_base.getpublisheddate', 1,
'select c_publisheddate as p_publisheddate from tsms_packageinfo where c_package = ''pkg_sms_up_base''');
