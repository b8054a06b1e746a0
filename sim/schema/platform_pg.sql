-- The stand-in platform database on PostgreSQL.
--
-- Tables live in the public schema; each stored-procedure package is a
-- schema of its own with PL/pgSQL functions, called as
-- {call pkg_sms_send.getUnsendSms(?, ...)}. Statements end with ';' at the
-- end of a line; function bodies are quoted with $$.

create table dual (dummy varchar(1) not null);
insert into dual values ('X');

-- Platform-wide settings. FetchLeaseSeconds and ReSendLimit belong to the
-- stand-in procedures below.
create table tsms_parameter (
  c_item    varchar(64) primary key,
  c_value   varchar(4000),
  c_explain varchar(200)
);
insert into tsms_parameter (c_item, c_value, c_explain) values
  ('FetchLeaseSeconds', '600', 'seconds after which a taken message that was neither archived nor re-queued waits again'),
  ('ReSendLimit', '3', 'how often a part is re-queued before it is marked failed');

-- Publication dates reported by GetPublishedDate of each package.
create table tsms_packageinfo (
  c_package       varchar(64) primary key,
  c_publisheddate varchar(50) not null
);
insert into tsms_packageinfo values
  ('pkg_sms_send', '20120628'),
  ('pkg_sms_up', '20120628'),
  ('pkg_sms_up_base', '20120628');

create sequence seq_smssendarchive_sendserial;
create sequence seq_sendwait_serialno;
create sequence seq_fetchmark;

-- Messages waiting to be sent, one row per recipient.
--   c_segment   carrier of the number: 0 mobile, 1 unicom, 2 telecom, 3 other
--   l_childpipe channel that must send it, or null for any channel
--   c_notice    '1': part of the announcement l_noticeid (one text, many numbers)
--   c_state     '0' waiting, '1' taken by a fetch, '3' failed (given up, kept)
--   c_getdatasign  mark of the fetch that took the row
create table tsms_sendwait (
  l_serialno        bigint primary key default nextval('seq_sendwait_serialno'),
  c_mobile          varchar(50) not null,
  c_content         varchar(4000) not null,
  c_segment         varchar(1) not null default '0',
  c_pipe            varchar(10) not null default '20',
  l_childpipe       integer,
  c_mms             varchar(1) not null default '0',
  c_notice          varchar(1) not null default '0',
  l_noticeid        bigint,
  c_limmitdatebegin varchar(10),
  c_limmitdateend   varchar(10),
  c_addadvert       varchar(1) not null default '0',
  c_state           varchar(1) not null default '0',
  c_getdatasign     varchar(40),
  d_taketime        timestamp,
  c_clientip        varchar(50),
  l_takerpipe       integer,
  c_threadno        varchar(10),
  l_retrycount      integer not null default 0,
  l_origserial      bigint,
  d_createtime      timestamp not null default localtimestamp
);
create index tsms_sendwait_state on tsms_sendwait (c_state, l_serialno);
create index tsms_sendwait_mark on tsms_sendwait (c_getdatasign);

-- One row per part handed to the gateway.
create table tsms_sendarchive (
  l_archiveid      bigserial primary key,
  l_serialno       bigint not null,
  l_sendserial     bigint not null,
  l_order          integer,
  c_del            varchar(1),
  c_mobile         varchar(50),
  c_content        varchar(4000),
  c_user           varchar(50),
  l_serialmode     integer,
  l_serialresidual integer,
  l_spseqint       integer,
  c_spseqstr       varchar(100),
  c_adcontent      varchar(4000),
  l_splitcount     integer,
  d_archivetime    timestamp not null default localtimestamp
);
create index tsms_sendarchive_serial on tsms_sendarchive (l_serialno);

-- Uplink messages handed over by doUp.
create table tsms_uplink (
  l_upid        bigserial primary key,
  c_package     varchar(64) not null,
  c_orcontent   varchar(4000),
  c_mobile      varchar(50),
  c_content     varchar(4000),
  c_type        varchar(10),
  c_acco        varchar(100),
  c_pass        varchar(100),
  c_taskcode    varchar(500),
  c_dummycode   varchar(100),
  c_param       varchar(4000),
  c_pipe        varchar(10),
  c_childpipe   varchar(100),
  c_user        varchar(200),
  c_halltype    varchar(200),
  d_receivetime timestamp not null default localtimestamp
);

-- Tasks, dummy codes, accounts and the SMS business halls, read by the
-- uplink routing. Flags are '1' / '0'; an empty flag may be '' or null.
create table tsms_task (
  l_smsid            bigint primary key,
  c_taskcode         varchar(100) not null,
  c_taskname         varchar(200),
  c_smstype          varchar(1),
  c_isuse            varchar(1),
  c_ishall           varchar(1),
  c_cutdistinguish   varchar(1),
  c_validate         varchar(1),
  c_workflow         varchar(1),
  c_exitcode         varchar(100),
  c_returncode       varchar(100),
  c_returnorigincode varchar(100)
);

create table tsms_dummycode (
  l_dummyid      bigserial primary key,
  c_dummycode    varchar(100) not null,
  c_taskcode     varchar(100),
  c_param        varchar(4000),
  c_dummytype    varchar(1),
  l_dummysubtype integer,
  c_isuse        varchar(1)
);

create table taccoinfo (
  c_fundacco varchar(30),
  c_custname varchar(100),
  c_mobileno varchar(50)
);
create index taccoinfo_mobile on taccoinfo (c_mobileno);

create table tsms_hallnode (
  l_hallid   bigint not null,
  l_serial   bigint not null,
  l_parent   bigint not null,
  c_taskcode varchar(100),
  c_type     varchar(10),
  c_isuse    varchar(1),
  c_nodename varchar(200),
  primary key (l_hallid, l_serial)
);

create table tsms_hall_actionstate (
  l_hallid    bigint not null,
  l_curnode   bigint not null,
  d_alivetime timestamp not null,
  c_commexit  varchar(1) not null default '0',
  c_mobile    varchar(50) not null
);
create index tsms_hall_actionstate_mobile on tsms_hall_actionstate (c_mobile);

create schema pkg_sms_send;
create schema pkg_sms_up;
create schema pkg_sms_up_base;

-- An integer setting of tsms_parameter, or a default.
create function pkg_sms_send.int_parameter(p_item varchar, p_default integer)
returns integer language plpgsql stable as $$
declare
  v_value varchar;
begin
  select trim(c_value) into v_value from tsms_parameter where c_item = p_item;
  if v_value ~ '^[0-9]+$' then
    return v_value::integer;
  end if;
  return p_default;
exception when others then
  return p_default;
end $$;

-- Takes up to p_rowcnt waiting rows for one caller and returns them.
-- Rows locked by another caller are skipped, so each row goes to exactly
-- one caller; a taken row that was neither archived nor re-queued within
-- FetchLeaseSeconds waits again. p_notice null: any row; '0': no
-- announcement rows; '1': rows of one announcement only.
create function pkg_sms_send.take_rows(p_pipe varchar, p_childpipe varchar, p_clientip varchar,
    p_threadno varchar, p_segment varchar, p_rowcnt integer, p_mms varchar,
    p_specifypipe varchar, p_notice varchar)
returns table (l_serialno bigint, c_mobile varchar, c_content varchar,
    c_limmitdatebegin varchar, c_limmitdateend varchar, c_addadvert varchar,
    c_getdatasign varchar)
language plpgsql as $$
#variable_conflict use_column
declare
  v_mark varchar := 'F' || nextval('seq_fetchmark');
  v_cutoff timestamp := localtimestamp
      - make_interval(secs => pkg_sms_send.int_parameter('FetchLeaseSeconds', 600));
  v_pipe integer := nullif(trim(p_childpipe), '')::integer;
  v_noticeid bigint;
begin
  if p_notice = '1' then
    select min(w.l_noticeid) into v_noticeid
      from tsms_sendwait w
     where w.c_notice = '1' and w.c_pipe = p_pipe and w.c_mms = p_mms
       and (w.l_childpipe = v_pipe or (w.l_childpipe is null and p_specifypipe <> '1'))
       and position(w.c_segment || ',' in coalesce(p_segment, '')) > 0
       and (w.c_state = '0' or (w.c_state = '1' and w.d_taketime < v_cutoff));
  end if;
  return query
  with picked as (
    select w.l_serialno
      from tsms_sendwait w
     where w.c_pipe = p_pipe and w.c_mms = p_mms
       and (p_notice is null or w.c_notice = p_notice)
       and (p_notice is distinct from '1' or w.l_noticeid = v_noticeid)
       and (w.l_childpipe = v_pipe or (w.l_childpipe is null and p_specifypipe <> '1'))
       and position(w.c_segment || ',' in coalesce(p_segment, '')) > 0
       and (w.c_state = '0' or (w.c_state = '1' and w.d_taketime < v_cutoff))
     order by w.l_serialno
     limit greatest(coalesce(p_rowcnt, 0), 0)
     for update skip locked
  ), taken as (
    update tsms_sendwait w
       set c_state = '1', c_getdatasign = v_mark, d_taketime = localtimestamp,
           c_clientip = p_clientip, l_takerpipe = v_pipe, c_threadno = p_threadno
      from picked
     where w.l_serialno = picked.l_serialno
    returning w.l_serialno, w.c_mobile, w.c_content, w.c_limmitdatebegin,
              w.c_limmitdateend, w.c_addadvert, w.c_getdatasign
  )
  select * from taken order by 1;
end $$;

create function pkg_sms_send.getunsendsms(p_pipe varchar, p_childpipe varchar,
    p_clientip varchar, p_threadno varchar, p_segment varchar, p_rowcnt integer,
    p_mms varchar, p_specifypipe varchar)
returns table (l_serialno bigint, c_mobile varchar, c_content varchar,
    c_limmitdatebegin varchar, c_limmitdateend varchar, c_addadvert varchar,
    c_getdatasign varchar)
language sql as $$
  select * from pkg_sms_send.take_rows(p_pipe, p_childpipe, p_clientip, p_threadno,
      p_segment, p_rowcnt, p_mms, p_specifypipe, null)
$$;

create function pkg_sms_send.getunsendmms(p_pipe varchar, p_childpipe varchar,
    p_clientip varchar, p_threadno varchar, p_segment varchar, p_rowcnt integer,
    p_mms varchar, p_specifypipe varchar, p_notice varchar)
returns table (l_serialno bigint, c_mobile varchar, c_content varchar,
    c_limmitdatebegin varchar, c_limmitdateend varchar, c_addadvert varchar,
    c_getdatasign varchar)
language sql as $$
  select * from pkg_sms_send.take_rows(p_pipe, p_childpipe, p_clientip, p_threadno,
      p_segment, p_rowcnt, p_mms, p_specifypipe, coalesce(p_notice, '0'))
$$;

-- Records one part handed to the gateway; the last part (p_del '1')
-- finishes the waiting row.
create function pkg_sms_send.sendarchive(p_del varchar, p_serial varchar,
    p_sendserial varchar, p_order integer, p_content varchar, p_user varchar,
    p_serialmode integer, p_serialresidual integer, p_spseqint integer,
    p_spseqstr varchar, p_adcontent varchar, p_splitcount integer)
returns void language plpgsql as $$
declare
  v_serial bigint := p_serial::bigint;
begin
  insert into tsms_sendarchive (l_serialno, l_sendserial, l_order, c_del, c_mobile, c_content,
      c_user, l_serialmode, l_serialresidual, l_spseqint, c_spseqstr, c_adcontent, l_splitcount)
  select v_serial, p_sendserial::bigint, p_order, p_del,
         (select w.c_mobile from tsms_sendwait w where w.l_serialno = v_serial),
         p_content, p_user, p_serialmode, p_serialresidual, p_spseqint, p_spseqstr,
         p_adcontent, p_splitcount;
  if p_del = '1' then
    delete from tsms_sendwait where l_serialno = v_serial;
  end if;
end $$;

-- Queues the part again as a message of its own, with one more retry;
-- beyond ReSendLimit the new row is kept as failed ('3'). p_del 1 ends
-- the original row (its last part has been handled).
create function pkg_sms_send.requeue(p_serial bigint, p_content varchar, p_del integer)
returns void language plpgsql as $$
declare
  r tsms_sendwait%rowtype;
begin
  select * into r from tsms_sendwait where l_serialno = p_serial;
  if not found then
    raise exception 'message % is not waiting to be sent', p_serial;
  end if;
  insert into tsms_sendwait (c_mobile, c_content, c_segment, c_pipe, l_childpipe, c_mms,
      c_notice, l_noticeid, c_limmitdatebegin, c_limmitdateend, c_addadvert, c_state,
      l_retrycount, l_origserial)
  values (r.c_mobile, p_content, r.c_segment, r.c_pipe, r.l_childpipe, r.c_mms, r.c_notice,
      r.l_noticeid, r.c_limmitdatebegin, r.c_limmitdateend, r.c_addadvert,
      case when r.l_retrycount + 1 > pkg_sms_send.int_parameter('ReSendLimit', 3)
           then '3' else '0' end,
      r.l_retrycount + 1, coalesce(r.l_origserial, r.l_serialno));
  if p_del = 1 then
    delete from tsms_sendwait where l_serialno = p_serial;
  end if;
end $$;

create function pkg_sms_send.resend(p_serial varchar, p_content varchar, p_del integer)
returns void language plpgsql as $$
begin
  perform pkg_sms_send.requeue(p_serial::bigint, p_content, p_del);
end $$;

-- The announcement form: every row of the fetch p_getdatasign is queued
-- again with the part.
create function pkg_sms_send.resend2(p_serial varchar, p_content varchar, p_del integer,
    p_cut integer, p_getdatasign varchar)
returns void language plpgsql as $$
declare
  v_serial bigint;
  v_count integer := 0;
begin
  for v_serial in
    select w.l_serialno from tsms_sendwait w where w.c_getdatasign = p_getdatasign
     order by w.l_serialno
  loop
    perform pkg_sms_send.requeue(v_serial, p_content, p_del);
    v_count := v_count + 1;
  end loop;
  if v_count = 0 then
    raise exception 'no message of fetch % (serial %) is waiting to be sent', p_getdatasign, p_serial;
  end if;
end $$;

create function pkg_sms_send.getpublisheddate(out p_publisheddate varchar)
language sql as $$
  select c_publisheddate from tsms_packageinfo where c_package = 'pkg_sms_send'
$$;

create function pkg_sms_up.doup(p_orcontent varchar, p_mobile varchar, p_content varchar,
    p_type varchar, p_acco varchar, p_pass varchar, p_taskcode varchar, p_dummycode varchar,
    p_param varchar, p_pipe varchar, p_childpipe varchar, p_user varchar, p_halltype varchar)
returns void language sql as $$
  insert into tsms_uplink (c_package, c_orcontent, c_mobile, c_content, c_type, c_acco, c_pass,
      c_taskcode, c_dummycode, c_param, c_pipe, c_childpipe, c_user, c_halltype)
  values ('pkg_sms_up', p_orcontent, p_mobile, p_content, p_type, p_acco, p_pass, p_taskcode,
      p_dummycode, p_param, p_pipe, p_childpipe, p_user, p_halltype)
$$;

create function pkg_sms_up.getpublisheddate(out p_publisheddate varchar)
language sql as $$
  select c_publisheddate from tsms_packageinfo where c_package = 'pkg_sms_up'
$$;

create function pkg_sms_up_base.doup(p_orcontent varchar, p_mobile varchar, p_content varchar,
    p_type varchar, p_acco varchar, p_pass varchar, p_taskcode varchar, p_dummycode varchar,
    p_param varchar, p_pipe varchar, p_childpipe varchar, p_user varchar, p_halltype varchar)
returns void language sql as $$
  insert into tsms_uplink (c_package, c_orcontent, c_mobile, c_content, c_type, c_acco, c_pass,
      c_taskcode, c_dummycode, c_param, c_pipe, c_childpipe, c_user, c_halltype)
  values ('pkg_sms_up_base', p_orcontent, p_mobile, p_content, p_type, p_acco, p_pass,
      p_taskcode, p_dummycode, p_param, p_pipe, p_childpipe, p_user, p_halltype)
$$;

create function pkg_sms_up_base.getpublisheddate(out p_publisheddate varchar)
language sql as $$
  select c_publisheddate from tsms_packageinfo where c_package = 'pkg_sms_up_base'
$$;
