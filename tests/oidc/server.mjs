// A strict OAuth 2.0 authorization server for Ledgerly's OAuth client tests, on 127.0.0.1 only.
// PKCE is required of every client, interactions are approved without a page, and three clients are
// registered: one authenticating with HTTP Basic, one with its secret in the body, and a public one.
// It prints "listening <port>" once ready. Test hooks: GET /api/me checks a bearer token; POST
// /test/revoke-access-tokens makes every access token issued so far unknown to /api/me.
// OIDC_EXTRA may name a JSON file of more clients and scopes ({"clients": [...], "scopes": [...]}), as the
// end-to-end test registers clients standing in for the services.
import fs from 'node:fs';
import http from 'node:http';
import Provider from 'oidc-provider';

const extra = process.env.OIDC_EXTRA ? JSON.parse(fs.readFileSync(process.env.OIDC_EXTRA, 'utf8')) : {};

const redirectUris = ['http://127.0.0.1/callback', 'ledgerly://oauth2/OIDC'];
const client = (id, method, secret) => ({
  client_id: id,
  ...(secret ? { client_secret: secret } : {}),
  token_endpoint_auth_method: method,
  application_type: 'native',
  grant_types: ['authorization_code', 'refresh_token'],
  response_types: ['code'],
  redirect_uris: redirectUris,
});

const server = http.createServer();
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const issuer = `http://127.0.0.1:${port}`;
  const provider = new Provider(issuer, {
    clients: [
      client('basic-client', 'client_secret_basic', 'basic-secret-5d1e'),
      client('post-client', 'client_secret_post', 'post-secret-8a2c'),
      client('public-client', 'none'),
      ...(extra.clients ?? []),
    ],
    pkce: { required: () => true },
    scopes: ['openid', 'offline_access', 'read', ...(extra.scopes ?? [])],
    issueRefreshToken: async (ctx, c) => c.grantTypeAllowed('refresh_token'),
    features: { devInteractions: { enabled: false } },
    interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
    cookies: { keys: ['ledgerly-test-cookie-key'] },
    findAccount: async (ctx, sub) => ({ accountId: sub, claims: async () => ({ sub }) }),
    ttl: { AccessToken: 3600, AuthorizationCode: 60, RefreshToken: 86400, Grant: 86400, Interaction: 600,
           Session: 86400, IdToken: 3600 },
  });

  const revoked = new Set();
  const issued = new Set();

  // Approves every interaction at once: the test user signs in and grants what was asked.
  provider.use(async (ctx, next) => {
    if (ctx.path.startsWith('/interaction/')) {
      const details = await provider.interactionDetails(ctx.req, ctx.res);
      const accountId = 'ledgerly-test-user';
      const grant = details.grantId
        ? await provider.Grant.find(details.grantId)
        : new provider.Grant({ accountId, clientId: details.params.client_id });
      grant.addOIDCScope(details.params.scope ?? '');
      const grantId = await grant.save();
      await provider.interactionFinished(ctx.req, ctx.res,
        { login: { accountId }, consent: { grantId } }, { mergeWithLastSubmission: false });
      return;
    }
    if (ctx.path === '/api/me') {
      const header = ctx.get('authorization');
      const value = header.startsWith('Bearer ') ? header.slice(7) : '';
      const token = value && !revoked.has(value) ? await provider.AccessToken.find(value) : undefined;
      if (!token) {
        ctx.status = 401;
        ctx.set('WWW-Authenticate', 'Bearer error="invalid_token"');
        ctx.body = { error: 'invalid_token' };
        return;
      }
      issued.add(value);
      ctx.body = { sub: token.accountId, client: token.clientId };
      return;
    }
    if (ctx.path === '/test/revoke-access-tokens' && ctx.method === 'POST') {
      for (const value of issued) revoked.add(value);
      ctx.body = { revoked: revoked.size };
      return;
    }
    await next();
  });

  server.on('request', provider.callback());
  process.stdout.write(`listening ${port}\n`);
});

process.on('SIGTERM', () => server.close(() => process.exit(0)));
